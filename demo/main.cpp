// strandel-demo: what an application does with Strandel, end to end.
//
// Creates the filter graph manager and the Strandel filter through COM and
// puts the filter in a graph: by default between a test-pattern source and
// a renderer-like checking sink (both from testfilters/); with --file,
// after Wine's own source and splitter playing a file. It sets the delay
// line and the copy flags through IVLStatus, runs the stream to its end and
// reports, frame by frame, what went in, what came out, at which pitch and
// with which time stamps, then the filter's own counts (IStrandelStats).
// --make-test-file writes a file to try it with.
#include <cstdio>
#include <string>

#include "demo/demo_options.h"
#include "demo/demo_runs.h"
#include "demo/demo_steps.h"

namespace {

// COM for this thread, for the life of the program.
class ComScope {
public:
    ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    const HRESULT m_hr;
};

// The folder of --make-test-file's file ("" for one in the current folder).
std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos || at == 0 || path[at - 1] == ':' ? std::string()
                                                                     : path.substr(0, at);
}

// The folders the options write into, before any graph is built.
int MakeFolders(const demo::DemoOptions& options) {
    if (!options.dumpDir.empty()) {
        const int made = demo::MakeFolder(options.dumpDir, "--dump");
        if (made != demo::kExitOk) return made;
    }
    const std::string folder = FolderOf(options.makeTestFile);
    return folder.empty() ? demo::kExitOk : demo::MakeFolder(folder, "--make-test-file");
}

int Run(const demo::DemoOptions& options) {
    const int made = MakeFolders(options);
    if (made != demo::kExitOk) return made;
    if (!options.makeTestFile.empty()) {
        const int written = demo::MakeTestFile(options);
        if (written != demo::kExitOk || options.filePath.empty()) return written;
    }
    ComScope com;
    if (FAILED(com.Result())) return demo::Refused("CoInitializeEx", com.Result());
    return options.filePath.empty() ? demo::RunPatternDemo(options) : demo::PlayFile(options);
}

}  // namespace

int main(int argc, char** argv) {
    demo::DemoOptions options;
    std::string error;
    if (!demo::ParseDemoOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "strandel-demo: %s\n(try --help)\n", error.c_str());
        return demo::kExitUsage;
    }
    if (options.help) {
        std::fputs(demo::DemoUsage().c_str(), stdout);
        return demo::kExitOk;
    }
    const int status = Run(options);
    std::fflush(stdout);
    return status;
}

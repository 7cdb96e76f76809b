// What both of strandel-demo's runs do: the exit statuses, the filter's
// settings, the per-frame table, the pictures, and the summary with the
// filter's own counts.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "demo/demo_options.h"
#include "include/strandel.h"
#include "testfilters/delivery.h"
#include "testfilters/pattern_source.h"

namespace demo {

constexpr int kExitOk = 0;
constexpr int kExitFrames = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
constexpr int kExitFile = 4;

// Prints what failed, with the HRESULT in words, and answers kExitRefused.
int Refused(const std::string& what, HRESULT hr);

// The graph manager and a Strandel filter (not yet in the graph), with the
// interfaces both runs use.
struct DemoGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> media;
    ComPtr<IMediaEvent> events;
    ComPtr<IBaseFilter> strandel;
    ComPtr<IVLStatus> status;
    ComPtr<IStrandel> control;
    ComPtr<IStrandelStats> stats;
};
// Creates them all; kExitOk, or the refusal reported.
int CreateDemoGraph(DemoGraph* g);
// Turns on the filter's input format for `fourcc` when it is one of those
// off by default (NV12, UYVY, I420, RGB32); kExitOk, or the refusal.
int TurnOnFormat(const DemoGraph& g, DWORD fourcc);

// How a run to the end of the stream went.
struct RunResult {
    HRESULT waited = E_FAIL;  // WaitForCompletion's answer
    long code = 0;            // the event it saw
    double seconds = 0;
    STRANDEL_STATS stats{};   // the filter's counts at the end, before the stop
    HRESULT stopped = E_FAIL;
    bool Completed() const { return waited == S_OK && code == EC_COMPLETE; }
};
// Runs the graph, waits for EC_COMPLETE at most budgetMs, then stops it.
// kExitOk, or the refusal to run reported.
int RunToEnd(const DemoGraph& g, long budgetMs, RunResult* result);
// The exit status of a finished run whose receiver saw `seen`: a stream
// that did not end, a failed stop, a frame that failed its check.
int ExitStatus(const RunResult& run, long failed);

// The first pin of a filter in a direction, or null.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir);

// Sets the delay line and the copy flags from the options; kExitOk, or the
// refusal reported.
int ApplySettings(IVLStatus* status, const DemoOptions& o);
void PrintSettings(IVLStatus* status);

// The filter's counters now (all zero when it does not answer).
STRANDEL_STATS ReadStats(IStrandelStats* stats);

// One row per frame pushed, with the frames delivered while it was.
void PrintTable(const std::vector<testfilters::PushRecord>& pushes,
                const std::vector<testfilters::DeliveryRecord>& records);

// Writes each delivered frame as DIR\frame-F-at-P.bmp; called on the
// streaming thread.
class FrameDumper {
public:
    explicit FrameDumper(std::string dir) : m_dir(std::move(dir)) {}
    void operator()(const testfilters::DeliveryRecord& r, const BYTE* data, size_t size);
    long Written() const;

private:
    const std::string m_dir;
    mutable std::mutex m_mutex;  // guards the counts
    long m_written = 0;
    long m_errors = 0;
    long m_unreadable = 0;
};

// The dumper the options ask for, or null; its folder is made beforehand
// (MakeFolder).
std::shared_ptr<FrameDumper> MakeDumper(const DemoOptions& o);

// Makes the folder at path and its parents, or finds it there; kExitOk, or
// kExitFile with what stopped it printed (`forWhat`: the option it is for).
int MakeFolder(const std::string& path, const char* forWhat);

// What the receiver saw, beside the filter's counts.
struct Observed {
    long delivered = 0;  // frames the receiver got
    long failed = 0;     // of them, frames that failed their check
    bool checked = true; // false: the frames are not the test pattern
    long minDelay = -1, maxDelay = -1;  // frames pushed meanwhile, -1 unknown
    size_t frameBytes = 0;  // one frame, packed
    double seconds = 0;
};

// The numbers of Observed from the records (numbers and pushing known).
Observed Observe(const std::vector<testfilters::DeliveryRecord>& records);

// The summary; `pitchLines` are the run's own lines about the pitch.
void PrintSummary(const STRANDEL_STATS& stats, const Observed& seen, const std::string& pitchLines,
                  const FrameDumper* dumper, const DemoOptions& o);

}  // namespace demo

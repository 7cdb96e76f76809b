/*
 * Holds the steps the runs share, from creating the COM objects to printing the summary.
 * CreateDemoGraph fills the DemoGraph that TurnOnFormat and RunToEnd work on, and ApplySettings
 * sets the filter up before the stream starts. RunToEnd leaves its outcome in a RunResult; its
 * counters go to PrintSummary beside what Observe draws from the delivery records, and ExitStatus
 * turns the outcome into the program's status. The steps that answer an exit status have already
 * printed the reason when it is not kExitOk, so a caller just returns it.
 */
#include "demo/demo_steps.h"

#include <chrono>
#include <cstdio>

#include "demo/bmp_writer.h"
#include "demo/hresult_text.h"

namespace demo {

using testfilters::DeliveryRecord;
using testfilters::FourccName;
using testfilters::PushRecord;
using testfilters::TimeText;
using testfilters::kCompressionRGB32;
using testfilters::kFourccI420;
using testfilters::kFourccNV12;
using testfilters::kFourccUYVY;

namespace {

// The two times are read only when `has` is true, so a record without times may hold anything in
// them.
std::string TimeOrNone(bool has, REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (!has) return "none";
    return TimeText(start) + "-" + TimeText(stop);
}

// "3 (2 delay lowered, 1 line emptied)", or "0".
std::string Drops(const STRANDEL_STATS& s) {
    struct Cause {
        LONGLONG count;
        const char* name;
    };
    const Cause causes[] = {{s.llDroppedDelayLowered, "delay lowered"},
                            {s.llDroppedLineEmptied, "line emptied"},
                            {s.llDroppedNoBuffer, "no private buffer"},
                            {s.llDroppedDidNotFit, "did not fit"},
                            {s.llDroppedCopyRefused, "no layout to copy with"},
                            {s.llDroppedBadLength, "length not a frame of its type"}};
    // The total adds up all causes, but the text names just those that occurred, so `detail` stays
    // empty exactly when every count is zero, and then the brackets are left out too.
    LONGLONG total = 0;
    std::string detail;
    for (const Cause& c : causes) {
        total += c.count;
        if (c.count == 0) continue;
        detail += (detail.empty() ? "" : ", ") + std::to_string(c.count) + " " + c.name;
    }
    return std::to_string(total) + (detail.empty() ? "" : " (" + detail + ")");
}

}  // namespace

// Goes to stderr, apart from the table and summary on stdout. Answering the status lets a caller
// report and leave in one return statement.
int Refused(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "strandel-demo: %s: %s\n", what.c_str(), HresultText(hr).c_str());
    return kExitRefused;
}

// COM must already be up on the calling thread. The first failure ends the work, and *g then holds
// just the interfaces fetched so far, so it is usable only after kExitOk.
int CreateDemoGraph(DemoGraph* g) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, g->graph.put_void());
    if (FAILED(hr)) return Refused("cannot create the filter graph manager", hr);
    if (FAILED(hr = g->graph.As(IID_IMediaControl, &g->media))) return Refused("no IMediaControl", hr);
    if (FAILED(hr = g->graph.As(IID_IMediaEvent, &g->events))) return Refused("no IMediaEvent", hr);
    hr = CoCreateInstance(CLSID_Strandel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          g->strandel.put_void());
    if (FAILED(hr)) return Refused("cannot create the Strandel filter", hr);
    if (FAILED(hr = g->strandel.As(IID_IVLStatus, &g->status))) return Refused("no IVLStatus", hr);
    if (FAILED(hr = g->strandel.As(IID_IStrandel, &g->control))) return Refused("no IStrandel", hr);
    if (FAILED(hr = g->strandel.As(IID_IStrandelStats, &g->stats))) {
        return Refused("no IStrandelStats", hr);
    }
    return kExitOk;
}

// A format missing from the table, such as YUY2, matches nothing and answers kExitOk without
// touching the filter. OpenFile calls this before Connect, because the input type is settled while
// the pins are joined.
int TurnOnFormat(const DemoGraph& g, DWORD fourcc) {
    const struct {
        DWORD fourcc;
        DWORD bit;
    } kOptional[] = {{kFourccNV12, STRANDEL_FORMAT_NV12},
                     {kFourccUYVY, STRANDEL_FORMAT_UYVY},
                     {kFourccI420, STRANDEL_FORMAT_I420},
                     {kCompressionRGB32, STRANDEL_FORMAT_RGB32}};
    for (const auto& f : kOptional) {
        if (f.fourcc != fourcc) continue;
        ComPtr<IStrandelFormats> formats;
        HRESULT hr = g.strandel.As(IID_IStrandelFormats, &formats);
        if (FAILED(hr)) return Refused("no IStrandelFormats", hr);
        if (FAILED(hr = formats->SetInputFormats(f.bit))) {
            return Refused(std::string("turning on ") + FourccName(fourcc), hr);
        }
    }
    return kExitOk;
}

// kExitOk here means the graph started, not that the stream ended well: a timeout or an error
// event is just stored in *result, for ExitStatus to judge once the summary has been printed.
int RunToEnd(const DemoGraph& g, long budgetMs, RunResult* result) {
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = g.media->Run();  // S_FALSE: still on its way to running
    if (FAILED(hr)) return Refused("running the graph", hr);
    result->waited = g.events->WaitForCompletion(budgetMs, &result->code);
    // The clock starts before Run and is read before Stop, so the seconds cover starting up and
    // streaming but not the stopping.
    result->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Before the stop, which empties the line and flushes the renderer.
    result->stats = ReadStats(g.stats.get());
    // A failed stop is kept, not returned, so that the counts already gathered can still be shown.
    result->stopped = g.media->Stop();
    return kExitOk;
}

// The first problem found decides, and it alone is printed: an unfinished stream, then a failed
// stop, then bad frames. A run that timed out with 2 bad frames therefore reports only the
// timeout.
int ExitStatus(const RunResult& run, long failed) {
    // Completed() also looks at the event code, since WaitForCompletion answers S_OK for an
    // EC_ERRORABORT as well.
    if (!run.Completed()) {
        std::fprintf(stderr, "strandel-demo: the stream did not complete: %s (event %ld)\n",
                     HresultText(run.waited).c_str(), run.code);
        return kExitFrames;
    }
    if (FAILED(run.stopped)) return Refused("stopping the graph", run.stopped);
    if (failed > 0) {
        std::fprintf(stderr, "strandel-demo: %ld frames failed their check\n", failed);
        return kExitFrames;
    }
    return kExitOk;
}

// A null filter gives a null pin, as does one without a pin in that direction. The caller has to
// allow for that.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.put()))) return {};
    for (;;) {
        // Declared inside the loop, so a pin of the wrong direction is released before the next
        // one is fetched.
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK) return {};
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
    }
}

namespace {

// The route for a delay in milliseconds: the options' buffer count and delay in frames are not
// sent at all.
int ApplyDelayInTime(IVLStatus* status, const DemoOptions& o) {
    ComPtr<IStrandelDelay> delay;
    HRESULT hr = status->QueryInterface(IID_IStrandelDelay, delay.put_void());
    if (FAILED(hr)) return Refused("the filter has no IStrandelDelay", hr);
    // DirectShow times count units of 100 ns, 10000 to the millisecond, so 40 ms becomes 400000.
    // Widening to LONGLONG comes before the multiplication because a 32-bit LONG would overflow
    // above 214748 ms.
    hr = delay->SetDelayTime(LONGLONG{o.delayMs} * 10000);
    if (FAILED(hr)) {
        return Refused("the filter refused a delay of " + std::to_string(o.delayMs) + " ms", hr);
    }
    DWORD flags = o.copyFlags;
    hr = status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
    if (FAILED(hr)) return Refused("the filter refused the copy flags", hr);
    return kExitOk;
}

}  // namespace

int ApplySettings(IVLStatus* status, const DemoOptions& o) {
    // Zero counts as a delay in time too; just a negative value, such as the default -1, leads on
    // to the delay in frames.
    if (o.delayMs >= 0) return ApplyDelayInTime(status, o);
    // Count and delay travel in one call because the filter's rule ties them together: the default
    // delay of 3 fits 4 buffers, a delay of 4 would not.
    QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, o.buffers, o.delay};
    HRESULT hr = status->SetStatus(&qs, sizeof(qs), STATUSITEM_QUEUESETTINGS);
    if (FAILED(hr)) {
        return Refused("the filter refused " + std::to_string(o.buffers) + " buffers with delay " +
                           std::to_string(o.delay) +
                           " (it takes delay 0, or a delay below the buffer count)",
                       hr);
    }
    // Sent last, so when the filter refuses the flags it has already accepted the queue settings.
    DWORD flags = o.copyFlags;
    hr = status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
    if (FAILED(hr)) return Refused("the filter refused the copy flags", hr);
    return kExitOk;
}

// Reads the values back from the filter instead of echoing the options, so the output shows what
// is in force.
void PrintSettings(IVLStatus* status) {
    QUEUE_SETTINGS qs = {};
    SIZE_T size = sizeof(qs);
    DWORD flags = 0;
    SIZE_T flagsSize = sizeof(flags);
    // Reads work in every state; a failure only leaves zeros to print.
    status->GetStatus(&qs, &size, STATUSITEM_QUEUESETTINGS);
    status->GetStatus(&flags, &flagsSize, STATUSITEM_COPYFLAGS);
    std::printf("filter settings: %ld buffers, delay %ld, copy flags 0x%lX\n",
                static_cast<long>(qs.lBufferCount), static_cast<long>(qs.lDelay),
                static_cast<unsigned long>(flags));
    ComPtr<IStrandelDelay> delay;
    LONGLONG time = 0;
    // Compared with S_OK, not tested with SUCCEEDED: any other success code prints no line for a
    // delay in time.
    if (SUCCEEDED(status->QueryInterface(IID_IStrandelDelay, delay.put_void())) &&
        delay->GetDelayTime(&time) == S_OK) {
        std::printf("  delay in time: %lld ms\n", static_cast<long long>(time / 10000));
    }
}

// On a null pointer or a failure the whole structure is zeroed again, cbSize included, so no
// half-filled counts get out. MakeRecorder's probe subtracts 1 from llReceived and so gets -1, no
// frame, in that case.
STRANDEL_STATS ReadStats(IStrandelStats* stats) {
    STRANDEL_STATS s = {};
    // The size is set before the call because it tells the filter which structure the caller
    // holds.
    s.cbSize = sizeof(s);
    // A filter that does not answer leaves zeros, which the summary shows.
    if (!stats || FAILED(stats->GetStats(&s))) s = STRANDEL_STATS{};
    return s;
}

// Merges two lists with one cursor, so the records must follow the order of the pushes. With a
// delay of 3, pushes 0 to 2 print "held" and push 3 prints delivered frame 0. A record whose
// `pushing` matches no push stops the cursor, and it and all after it land in the "end" rows.
void PrintTable(const std::vector<PushRecord>& pushes, const std::vector<DeliveryRecord>& records) {
    std::printf("%8s  %-19s  %9s  %5s  %-19s  %s\n", "pushed", "pushed time", "delivered", "pitch",
                "delivered time", "check");
    auto delivered = [](const DeliveryRecord& r) {
        return std::to_string(r.number >= 0 ? r.number : -1);
    };
    auto check = [](const DeliveryRecord& r) { return r.ok ? std::string("ok") : r.problem; };
    size_t next = 0;
    for (const PushRecord& p : pushes) {
        bool any = false;
        // A loop, not a single test, because one push can bring out several frames; each gets its
        // own row under the same pushed number.
        while (next < records.size() && records[next].pushing == p.number) {
            const DeliveryRecord& r = records[next++];
            std::printf("%8ld  %-19s  %9s  %5ld  %-19s  %s\n", static_cast<long>(p.number),
                        TimeOrNone(true, p.start, p.stop).c_str(), delivered(r).c_str(),
                        static_cast<long>(r.pitch), TimeOrNone(r.hasTime, r.start, r.stop).c_str(),
                        check(r).c_str());
            any = true;
        }
        // Nothing came out during this push: either the push itself failed, and its HRESULT is
        // shown, or the line kept the frame.
        if (!any) {
            std::printf("%8ld  %-19s  %9s  %5s  %-19s  %s\n", static_cast<long>(p.number),
                        TimeOrNone(true, p.start, p.stop).c_str(), "-", "", "",
                        FAILED(p.hr) ? HresultText(p.hr).c_str() : "held");
        }
    }
    // Deliveries while nothing was pushed: the end of the stream.
    for (; next < records.size(); ++next) {
        const DeliveryRecord& r = records[next];
        std::printf("%8s  %-19s  %9s  %5ld  %-19s  %s\n", "end", "", delivered(r).c_str(),
                    static_cast<long>(r.pitch), TimeOrNone(r.hasTime, r.start, r.stop).c_str(),
                    check(r).c_str());
    }
}

// Frame 0 delivered during push 3 becomes \frame-000000-at-000003.bmp. The leading backslash joins
// the name to m_dir, which is used as given.
void FrameDumper::operator()(const DeliveryRecord& r, const BYTE* data, size_t size) {
    // "frame 0, delivered while frame 3 was pushed": the delay, visible in
    // the file names.
    char name[64];
    std::snprintf(name, sizeof(name), "\\frame-%06ld-at-%06ld.bmp", static_cast<long>(r.number),
                  static_cast<long>(r.pushing));
    std::string error;
    // Held through the write as well, so pictures are written one at a time and the counters match
    // the files.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative number means the frame's own could not be told. A running count replaces it, so
    // such pictures do not overwrite one another.
    if (r.number < 0) {
        std::snprintf(name, sizeof(name), "\\unreadable-%04ld.bmp", static_cast<long>(m_unreadable++));
    }
    if (!WriteBmp(m_dir + name, r.geometry, data, size, r.pitch, &error)) {
        // Just the first failure is printed; a full disk would otherwise repeat the message for
        // each frame.
        if (m_errors++ == 0) std::fprintf(stderr, "strandel-demo: %s\n", error.c_str());
    } else {
        ++m_written;
    }
}

// Counts pictures that WriteBmp reported as written; failed ones are left out. The lock is needed
// because frames arrive on the streaming thread.
long FrameDumper::Written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

// Shared ownership lets the recorder's callback and the run hold the same dumper. Null also makes
// PrintSummary leave out its line about pictures.
std::shared_ptr<FrameDumper> MakeDumper(const DemoOptions& o) {
    if (o.dumpDir.empty()) return {};
    return std::make_shared<FrameDumper>(o.dumpDir);
}

int MakeFolder(const std::string& path, const char* forWhat) {
    // The parents first, as mkdir -p does; only the last answer counts.
    for (size_t at = path.find_first_of("\\/", 1); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
        // The search starts at index 1, so at - 1 is always a valid index and a leading separator
        // is passed over. For C:\a\b the separator at 2 is skipped, the one at 4 makes C:\a, and
        // the call after the loop makes the full path.
        if (path[at - 1] == ':') continue;  // "C:\" is a drive, not a folder
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);  // checked below, as a whole
    }
    // The error is fetched at once, since the attribute query below may replace it.
    DWORD error = CreateDirectoryA(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // What exists now decides, not whether the creation succeeded, so a folder that was already
    // there is fine.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return kExitOk;
    }
    // Here the path is no folder, so "already exists" means a file has the name, and "success"
    // would be no reason at all. Both become ERROR_DIRECTORY to give a message that fits.
    if (error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS) error = ERROR_DIRECTORY;
    std::fprintf(stderr, "strandel-demo: cannot make the folder %s for %s: %s\n", path.c_str(),
                 forWhat, HresultText(HRESULT_FROM_WIN32(error)).c_str());
    return kExitFile;
}

// Fills in the counts and delays alone; the caller sets `checked`, `seconds` and `frameBytes`, as
// Report does.
Observed Observe(const std::vector<DeliveryRecord>& records) {
    Observed seen;
    seen.delivered = static_cast<long>(records.size());
    for (const DeliveryRecord& r : records) {
        if (!r.ok) ++seen.failed;
        // Deliveries at the end of the stream have pushing -1 and say nothing about the delay,
        // though they still count as delivered.
        if (r.pushing >= 0 && r.number >= 0) {
            const long d = r.pushing - r.number;
            // A negative minDelay means none measured yet, so the first delay is taken whatever it
            // is: frame 0 during push 3 sets both bounds to 3.
            if (seen.minDelay < 0 || d < seen.minDelay) seen.minDelay = d;
            if (d > seen.maxDelay) seen.maxDelay = d;
        }
    }
    return seen;
}

void PrintSummary(const STRANDEL_STATS& stats, const Observed& seen, const std::string& pitchLines,
                  const FrameDumper* dumper, const DemoOptions& o) {
    std::printf("\nsummary (the filter's counts from IStrandelStats)\n");
    std::printf("  frames in           %lld\n", static_cast<long long>(stats.llReceived));
    std::printf("  delivered           %lld", static_cast<long long>(stats.llDelivered));
    // An unchecked file gets words in place of a number, because "0 failed" would read as a passed
    // check.
    if (!seen.checked) {
        std::printf(" (not the test pattern: not checked)");
    } else {
        std::printf(" (%ld failed the check)", seen.failed);
    }
    // Shown when the two sides disagree, which tells frames the filter counted from frames that
    // reached the receiver.
    if (seen.delivered != stats.llDelivered) std::printf(", the renderer got %ld", seen.delivered);
    std::printf("\n  held now            %ld\n", static_cast<long>(stats.lHeld));
    std::printf("  dropped             %s\n", Drops(stats).c_str());
    if (seen.minDelay < 0) {
        std::printf("  delay observed      -\n");
    } else if (seen.minDelay == seen.maxDelay) {
        std::printf("  delay observed      %ld frames\n", seen.minDelay);
    } else {
        std::printf("  delay observed      %ld .. %ld frames (the end of the stream empties the line)\n",
                    seen.minDelay, seen.maxDelay);
    }
    std::fputs(pitchLines.c_str(), stdout);
    // Worked out, not measured: the packed frame size times the frames. A 320x240 YUY2 frame has
    // 153600 bytes, so 30 of them give 4608000. The factors are widened first because size_t has
    // 32 bits in a 32-bit build.
    std::printf("  bytes copied        %llu into the renderer's buffers",
                static_cast<unsigned long long>(seen.frameBytes) *
                    static_cast<unsigned long long>(stats.llDelivered));
    if (o.delay > 0 || o.delayMs > 0) {
        std::printf(", %llu into private buffers",
                    static_cast<unsigned long long>(seen.frameBytes) *
                        static_cast<unsigned long long>(stats.llReceived));
    }
    const double s = seen.seconds;
    // A run with no measured time prints rates of 0.0 instead of dividing by zero; 30 frames in
    // 1.2 s print 25.0.
    std::printf("\n  frames per second   %.1f in, %.1f delivered (%.2f s)\n",
                s > 0 ? static_cast<double>(stats.llReceived) / s : 0.0,
                s > 0 ? static_cast<double>(stats.llDelivered) / s : 0.0, s);
    if (dumper) {
        std::printf("  pictures            %ld in %s\n", dumper->Written(),
                    o.dumpDir.c_str());
    }
}

}  // namespace demo

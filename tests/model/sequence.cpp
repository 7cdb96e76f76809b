// The model test's sequence: roles, the model they keep, its checks.
//
// Roles, each a step function run in a loop by its own thread (or all in
// seeded turns from one thread, to replay a seed without threads):
//   stream  pushes numbered frames with varied sample properties;
//   graph   connects, disconnects and reconnects either pin with acceptable
//           and unacceptable types, stops, pauses, runs, flushes, ends and
//           segments the stream;
//   app 0/1 change and read the settings and copy flags, record output
//           types, read the frame size and the statistics, look for pins
//           and types, set a quality sink and send quality messages;
//   renderer (the receive hook, inside every delivery) checks the frame
//           and now and then calls back into the filter.
//
// What is checked is only what the filter promises, whatever the
// interleaving:
//   - every delivered frame is a frame pushed, intact at a pitch in play,
//     after every frame delivered before it (so none twice, none unwritten);
//   - no frame that was held when a flush, a stop or an end of stream
//     finished comes out later;
//   - with the copy flags steady from push to delivery, the frame's
//     properties are as the flags promise;
//   - while nothing else changes, a connected, streaming line delivers
//     each frame exactly `delay` frames late once it had time to fill;
//   - settings writes do what they answered, and the pair read is valid;
//   - a refused output connection leaves the filter's proposal as it was;
//   - one pair of pins however many threads ask a new filter at once;
//   - a quality sink set on the output pin gets the renderer's messages;
//   - an end of stream passes on once;
//   - no deadlock (the watchdog) and no sanitizer report (the trees);
//   - at the end: a quiet line that fills without a drop notice, delivers
//     at the delay with each frame's own properties, empties in order at
//     the end of the stream, gives every sample back, and leaves no kit
//     object alive.
#include "tests/model/sequence.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

#include "base/comptr.h"
#include "base/unknown.h"
#include "tests/harness/media_types.h"
#include "tests/model/formats.h"
#include "tests/model/delay_time.h"
#include "tests/model/frames.h"
#include "tests/model/pitch_ledger.h"
#include "tests/rig/strandel_probe.h"
#include "tests/rig/watchdog.h"

namespace model {
namespace {

using harness::kFourccYUY2;
using harness::kFourccYV12;
using harness::TestMediaType;
using Rng = std::mt19937_64;

constexpr LONG kVariableSampleBuffer = 100000;  // what the filter asks for a variable-size input

uint32_t Below(Rng& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }
bool OneIn(Rng& rng, uint32_t n) { return Below(rng, n) == 0; }

// --- changes that disturb the line --------------------------------------

// Counts the changes in progress and the changes begun or ended, so a
// reader can tell that nothing changed across a window.
class Changes {
public:
    struct Mark {
        uint64_t generation;
        bool quiet;
    };
    class Scope {
    public:
        explicit Scope(Changes& c) : m_c(c) {
            m_c.m_active.fetch_add(1);
            m_c.m_generation.fetch_add(1);
        }
        ~Scope() {
            m_c.m_generation.fetch_add(1);
            m_c.m_active.fetch_sub(1);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Changes& m_c;
    };

    Mark Read() const {
        const bool quiet = m_active.load() == 0;
        return {m_generation.load(), quiet};
    }
    // Nothing began or ended since m, and nothing was in progress then or now.
    bool Unchanged(const Mark& m) const {
        const bool quiet = m_active.load() == 0;
        return m.quiet && quiet && m_generation.load() == m.generation;
    }

private:
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_active{0};
};

// --- the media types of a sequence ---------------------------------------

struct Family {
    DWORD fourcc = kFourccYUY2;
    bool vih2 = false;
};

struct InputChoice {
    TestMediaType type;
    FrameShape shape;
    bool acceptable = true;
    LONG rendererBytes = 0;  // what the filter asks of the renderer for it
};

// The picture a decoder names inside its frame: the whole frame (left
// empty or spelled out), two coded lines below the picture, or blanking
// columns at both sides.
RECT SourceRect(Rng& rng, LONG width, LONG height) {
    switch (Below(rng, 4)) {
        case 0:
            return RECT{0, 0, width, height};
        case 1:
            return RECT{0, 0, width, height - 2};
        case 2:
            return RECT{2, 0, width - 2, height};
        default:
            return RECT{0, 0, 0, 0};
    }
}

// A rectangle inside the frame that is not `shape`'s picture.
RECT OtherPicture(const FrameShape& shape) {
    const RECT shown = shape.Visible();
    if (shown.bottom == shape.height) return RECT{0, 0, shape.width, shape.height - 2};
    return RECT{0, 0, 0, 0};
}

InputChoice AcceptableInput(Rng& rng, const Family& f) {
    InputChoice c;
    c.shape.fourcc = f.fourcc;
    c.shape.width = OneIn(rng, 2) ? 8 : 16;
    c.shape.height = OneIn(rng, 2) ? 4 : 6;
    c.shape.source = SourceRect(rng, c.shape.width, c.shape.height);
    harness::VideoTypeOptions opts;
    opts.rcSource = c.shape.source;
    opts.vih2 = OneIn(rng, 3) ? !f.vih2 : f.vih2;
    const ULONG image = static_cast<ULONG>(c.shape.Bytes());
    switch (Below(rng, 4)) {
        case 0:  // exactly the frame: no room for a wider pitch
            opts.sampleSize = image;
            c.rendererBytes = static_cast<LONG>(image);
            break;
        case 1:  // variable-size samples: the renderer gets large buffers
            opts.fixedSize = false;
            opts.sampleSize = image;
            c.rendererBytes = kVariableSampleBuffer;
            break;
        default:  // room for pitches up to four times the width
            opts.sampleSize = 4 * image;
            c.rendererBytes = static_cast<LONG>(4 * image);
            break;
    }
    c.type = harness::MakeVideoType(c.shape.fourcc, c.shape.width, c.shape.height, opts);
    return c;
}

InputChoice UnacceptableInput(Rng& rng, const Family& f) {
    InputChoice c;
    c.acceptable = false;
    const TestMediaType video = harness::MakeVideoType(f.fourcc, 16, 4);
    switch (Below(rng, 4)) {
        case 0:
            c.type = NeverTakenVideo(16, 4);
            break;
        case 1:
            c.type = harness::WithShortFormat(video, 20);
            break;
        case 2:
            c.type = harness::MakeAudioType();
            break;
        default:  // the family's own type in a block that is not video's
            c.type = harness::WithFormatType(video, FORMAT_WaveFormatEx);
            break;
    }
    return c;
}

// An output type for input shape: acceptable ones are as large or larger
// and name the input's picture; refused ones another format, a narrower
// frame or another picture.
TestMediaType OutputType(Rng& rng, const FrameShape& in, bool acceptable, LONG* width) {
    harness::VideoTypeOptions opts;
    opts.vih2 = OneIn(rng, 2);
    opts.rcSource = in.source;
    DWORD fourcc = in.fourcc;
    LONG w = in.width;
    if (acceptable) {
        const LONG widths[] = {in.width, in.width + 4, 2 * in.width};
        w = widths[Below(rng, 3)];
    } else {
        switch (Below(rng, 3)) {
            case 0:
                fourcc = in.fourcc == kFourccYUY2 ? kFourccYV12 : kFourccYUY2;
                break;
            case 1:
                w = in.width - 4;  // narrower than the frame
                break;
            default:
                opts.rcSource = OtherPicture(in);
                break;
        }
    }
    *width = w;
    return harness::MakeVideoType(fourcc, w, in.height, opts);
}

// Pitch proposals: wider, exact, and ones the filter must refuse because
// it could not deliver them: narrower, taller, another picture inside the
// frame, without a format block, not video. *takeable says which the
// filter must take.
TestMediaType PitchProposal(Rng& rng, const FrameShape& in, LONG* pitch, bool* takeable) {
    *takeable = true;
    const LONG widths[] = {in.width, in.width + 2, in.width + 8, 2 * in.width, in.width - 2};
    const uint32_t pick = Below(rng, 9);
    harness::VideoTypeOptions opts;
    opts.rcSource = in.source;
    if (pick < 5) {
        *pitch = widths[pick];
        *takeable = *pitch >= in.width;
        opts.vih2 = OneIn(rng, 2);
        return harness::MakeVideoType(in.fourcc, *pitch, in.height, opts);
    }
    *takeable = false;
    *pitch = 0;
    if (pick == 5) {
        return harness::WithNullFormat(harness::MakeVideoType(in.fourcc, in.width, in.height));
    }
    if (pick == 6) return harness::MakeVideoType(in.fourcc, in.width, in.height + 2);
    if (pick == 7) {
        opts.rcSource = OtherPicture(in);
        return harness::MakeVideoType(in.fourcc, in.width + 2, in.height, opts);
    }
    return harness::MakeAudioType();
}

// The picture a connection's type names, as the model writes shapes.
FrameShape ConnectedShape(const TestMediaType& mt, DWORD fourcc) {
    FrameShape shape;
    shape.fourcc = fourcc;
    const BITMAPINFOHEADER* bih = mt.Bitmap();
    if (bih == nullptr) return shape;
    shape.width = bih->biWidth;
    shape.height = std::abs(bih->biHeight);
    // Both video blocks open with rcSource; copied, the block may be unaligned.
    std::memcpy(&shape.source, mt->pbFormat, sizeof(shape.source));
    return shape;
}

bool SameType(const TestMediaType* a, const TestMediaType* b) {
    if (a == nullptr || b == nullptr) return a == b;
    const AM_MEDIA_TYPE& x = *a->get();
    const AM_MEDIA_TYPE& y = *b->get();
    if (x.majortype != y.majortype || x.subtype != y.subtype || x.formattype != y.formattype ||
        x.cbFormat != y.cbFormat || x.lSampleSize != y.lSampleSize) {
        return false;
    }
    return x.cbFormat == 0 || x.pbFormat == nullptr || y.pbFormat == nullptr ||
           std::memcmp(x.pbFormat, y.pbFormat, x.cbFormat) == 0;
}

// --- what the model knows ------------------------------------------------

// The graph's state as the graph thread made it; written inside a Changes
// scope under m_mutex, read under it.
struct Published {
    bool inputConnected = false;
    FrameShape shape;
    LONG inputRendererBytes = 0;  // what an output connection now would get
    bool outputConnected = false;
    LONG outputWidth = 0;
    LONG rendererBytes = 0;       // the renderer's buffers, from the output's connection
    FILTER_STATE state = State_Stopped;
    bool ended = false;           // an end of stream since the last flush or stop
    LONG announced = 0;           // the renderer's last accepted pitch; 0 none
    LONG recordedWidth = 0;       // SetOutputMediaType's type; 0 none
    LONG sourceBytes = 0;         // the source's buffers, from the input's connection
};

// One pushed frame as the stream made it.
struct Pushed {
    FrameShape shape;
    FrameProps props;
    Changes::Mark mark;
    DWORD copyFlags = 1;
};

// One delivery as the stream learns of it.
struct Out {
    uint32_t id;
    bool discontinuity;
};

// A stable stretch of pushes: nothing changed since its first.
struct Run {
    bool open = false;
    uint64_t generation = 0;
    bool applies = false;  // the line must deliver at the delay
    LONG buffers = 0, delay = 0;
    // Frames held when it began: a new count keeps them, and the line
    // takes as many more frames to reach the delay.
    LONG heldAtStart = 0;
    std::vector<uint32_t> ids;
};

class Sequence {
public:
    explicit Sequence(const SequenceOptions& options);
    SequenceResult Go();

private:
    // The roles' single steps.
    void StreamStep(Rng& rng);
    void StreamFormatChange(Rng& rng, const Published& p);
    void GraphStep(Rng& rng);
    void AppStep(int which, Rng& rng);
    void OnDelivery(IMediaSample* sample);
    void RendererCall(Rng& rng);

    // Graph operations.
    void Stop();
    void SetState(FILTER_STATE state);
    void Flush(Rng& rng);
    void EndOfStream();
    void NewSegment(Rng& rng);
    void ReconnectInput(Rng& rng);
    void ReconnectOutput(Rng& rng);
    HRESULT ConnectOutputWith(const AM_MEDIA_TYPE* mt);
    std::unique_ptr<TestMediaType> Proposal();

    // Application operations.
    HRESULT WriteQueue(const QUEUE_SETTINGS& q, bool blocking);
    HRESULT WriteCopyFlags(DWORD flags, bool blocking);
    void RecordOutputType(Rng& rng);
    HRESULT AnnouncePitch(Rng& rng, bool blocking);
    void ReadStats(int which);
    void LookForPins(Rng& rng);
    void QualityRoundTrip();
    std::vector<Out> TakeRecent();

    // Checks.
    void RacePins();
    // Before the first connection: the family's format on, and some others.
    void TurnOnFormats(Rng& rng);
    void CloseAct(Rng& rng);
    bool PitchSafe(const Published& p) const;
    void Fail(const char* format, ...);
    bool Failed() const { return m_failed.load(); }
    void Note(rig::Worker& w, const char* format, ...);
    Published Snapshot() const;
    void RaiseFloor(uint32_t id);

    SequenceOptions m_options;
    std::unique_ptr<Stage> m_stage;
    Family m_family;
    ModelFormat m_format;  // the family's format and the bit that turns it on
    uint32_t m_salt = 0;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_closing{false};

    rig::Worker m_streamWorker{"stream"};
    rig::Worker m_graphWorker{"graph"};
    rig::Worker m_appWorker0{"app 0"};
    rig::Worker m_appWorker1{"app 1"};
    rig::Worker m_closeWorker{"closing act"};

    Changes m_changes;      // everything that may disturb the line
    Changes m_typeChanges;  // SetOutputMediaType alone

    mutable std::mutex m_mutex;  // guards m_published
    Published m_published;
    PitchLedger m_pitches;       // the pitch in force for each delivered frame

    // The frames pushed, by number - 1; m_framesMutex.
    mutable std::mutex m_framesMutex;
    std::deque<Pushed> m_frames;

    // Deliveries: m_deliveryMutex.
    std::mutex m_deliveryMutex;
    uint32_t m_lastDelivered = 0;
    std::vector<Out> m_recent;  // since the stream last took them
    std::atomic<uint64_t> m_checked{0};

    std::atomic<uint32_t> m_lastReturned{0};  // the last frame whose push returned
    std::atomic<uint64_t> m_forgets{0};       // the renderer's records forgotten
    std::atomic<uint32_t> m_floor{0};         // frames up to this may not come out again

    // Writers of the settings, one at a time (the hook only tries).
    std::timed_mutex m_settingsMutex;
    std::atomic<DWORD> m_copyFlags{1};
    // Announcers and recorders of output types, one at a time.
    std::timed_mutex m_outputMutex;
    // Input reconnections exclude pushes of the old geometry.
    std::shared_timed_mutex m_pushLock;

    std::mutex m_failuresMutex;
    std::vector<std::string> m_failures;  // m_failuresMutex

    // The quality sink app 0 sets; lives as long as the sequence, as a
    // message on its way may still reach it after SetSink(nullptr).
    class Sink : public IQualityControl {
    public:
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            if (ppv == nullptr) return E_POINTER;
            if (riid == IID_IUnknown || riid == IID_IQualityControl) {
                *ppv = static_cast<IQualityControl*>(this);
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // owned by the sequence
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(IBaseFilter*, Quality) override {
            m_count.fetch_add(1);
            return S_OK;
        }
        STDMETHODIMP SetSink(IQualityControl*) override { return S_OK; }
        int Count() const { return m_count.load(); }

    private:
        std::atomic<int> m_count{0};
    };
    Sink m_sink;

    std::atomic<int> m_hookCalls{0};
    Run m_run;                     // the stream's
    uint32_t m_nextId = 0;         // the stream's
    int64_t m_lastStats[2][3] = {};  // per app: received, delivered, dropped by delay
};

// --- construction and the whole sequence ---------------------------------

Sequence::Sequence(const SequenceOptions& options) : m_options(options) {
    Rng rng(options.seed);
    m_format = FormatFor(rng());
    m_family.fourcc = m_format.fourcc;
    m_family.vih2 = OneIn(rng, 2);
    m_salt = static_cast<uint32_t>(rng());
}

void Sequence::TurnOnFormats(Rng& rng) {
    const DWORD formats = OtherFormatsOn(rng(), m_format);
    const HRESULT hr = m_stage->Filter()->SetInputFormats(formats);
    if (hr != S_OK) Fail("SetInputFormats(0x%lx) before any connection: 0x%08lx",
                         static_cast<unsigned long>(formats), static_cast<unsigned long>(hr));
}

void Sequence::Fail(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(m_failuresMutex);
    if (m_failures.size() < 20) m_failures.emplace_back(text);
    if (!m_options.keepGoing) m_failed.store(true);
}

void Sequence::Note(rig::Worker& w, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    w.Step(text);
}

Published Sequence::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_published;
}

void Sequence::RaiseFloor(uint32_t id) {
    uint32_t now = m_floor.load();
    while (id > now && !m_floor.compare_exchange_weak(now, id)) {
    }
}


bool ValidPair(LONG count, LONG delay) { return count >= 0 && delay >= 0 && (delay == 0 || delay < count); }

QUEUE_SETTINGS ReadQueue(IVLStatus* status) {
    QUEUE_SETTINGS q = {0, -1, -1};
    SIZE_T size = sizeof(q);
    // Result ignored: {-1, -1} stays when the read fails, which the checks report.
    (void)status->GetStatus(&q, &size, STATUSITEM_QUEUESETTINGS);
    return q;
}

DWORD ReadCopyFlags(IVLStatus* status) {
    DWORD flags = 0xffffffff;
    SIZE_T size = sizeof(flags);
    (void)status->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS);  // as above
    return flags;
}

std::string IdList(const std::vector<uint32_t>& ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(ids[i]);
    }
    return text + "]";
}

// --- the stream ----------------------------------------------------------

bool Sequence::PitchSafe(const Published& p) const {
    std::vector<LONG> inPlay;
    if (p.announced != 0) {
        inPlay.push_back(p.announced);
    } else {
        inPlay.push_back(p.outputWidth);
        if (p.recordedWidth != 0) inPlay.push_back(p.recordedWidth);
    }
    for (LONG pitch : inPlay) {
        if (pitch < p.shape.width) return false;
        if (p.shape.BytesAt(pitch) > static_cast<size_t>(p.rendererBytes)) return false;
    }
    return true;
}

std::vector<Out> Sequence::TakeRecent() {
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    std::vector<Out> out;
    out.swap(m_recent);
    return out;
}

void Sequence::StreamStep(Rng& rng) {
    std::shared_lock<std::shared_timed_mutex> lock(m_pushLock);
    const Changes::Mark mark = m_changes.Read();
    const Published p = Snapshot();
    if (!p.inputConnected) {
        lock.unlock();
        m_run.open = false;
        m_streamWorker.Step("idle: input not connected");
        if (!m_options.singleThread) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
    }
    if (p.outputConnected && p.state != State_Stopped && OneIn(rng, 48)) {
        StreamFormatChange(rng, p);
        return;
    }
    const uint32_t id = ++m_nextId;
    Pushed pushed;
    pushed.shape = p.shape;
    pushed.props = PropsFor(id, m_salt, false);
    pushed.mark = mark;
    pushed.copyFlags = m_copyFlags.load();
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        m_frames.push_back(pushed);
    }
    if (!mark.quiet) {
        m_run.open = false;
    } else if (!m_run.open || m_run.generation != mark.generation) {
        m_run = Run();
        m_run.open = true;
        m_run.generation = mark.generation;
        const QUEUE_SETTINGS q = ReadQueue(m_stage->Status());
        m_run.buffers = q.lBufferCount;
        m_run.delay = q.lDelay;
        STRANDEL_STATS held = {};
        held.cbSize = sizeof(held);
        if (SUCCEEDED(m_stage->Stats()->GetStats(&held))) m_run.heldAtStart = held.lHeld;
        m_run.applies = p.inputConnected && p.outputConnected && p.state != State_Stopped &&
                        !p.ended && PitchSafe(p) && ValidPair(q.lBufferCount, q.lDelay) &&
                        !DelayInTimeSet(m_stage->Base());
    }
    (void)TakeRecent();  // deliveries of earlier pushes were checked as they came
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->Push(FrameBytes(p.shape, id), pushed.props.AsSampleProps());
    m_lastReturned.store(id);
    const std::vector<Out> out = TakeRecent();
    lock.unlock();
    Note(m_streamWorker, "push %u (%ldx%ld): 0x%08lx, %zu delivered", id, static_cast<long>(p.shape.width),
         static_cast<long>(p.shape.height), static_cast<unsigned long>(hr), out.size());
    if (id % 256 == 0) {
        m_forgets.fetch_add(1);
        m_stage->ForgetRecords();
    }
    if (!m_changes.Unchanged(mark) || hr != S_OK || !m_run.open) {
        m_run.open = false;
        return;
    }
    m_run.ids.push_back(id);
    const size_t k = m_run.ids.size();
    const size_t delay = static_cast<size_t>(m_run.delay);
    const size_t warmUp = static_cast<size_t>(m_run.buffers) + delay + 1 +
                          static_cast<size_t>(std::max<LONG>(m_run.heldAtStart, 0));
    if (!m_run.applies || k <= warmUp) return;
    const uint32_t want = m_run.ids[k - 1 - delay];
    if (out.size() != 1 || out[0].id != want) {
        std::vector<uint32_t> got;
        for (const Out& o : out) got.push_back(o.id);
        STRANDEL_STATS st = {};
        st.cbSize = sizeof(st);
        (void)m_stage->Stats()->GetStats(&st);  // for the message only; zeros if it fails
        Fail("delay line: %zu frames into a steady stretch at {%ld buffers, delay %ld}, connected "
             "and streaming, the push of frame %u delivered %s instead of frame %u (dropped so "
             "far: delay lowered %lld, line emptied %lld, no buffer %lld, did not fit %lld, "
             "refused %lld; held %ld; pitch %ld)",
             k, static_cast<long>(m_run.buffers), static_cast<long>(m_run.delay), id,
             IdList(got).c_str(), want, static_cast<long long>(st.llDroppedDelayLowered),
             static_cast<long long>(st.llDroppedLineEmptied),
             static_cast<long long>(st.llDroppedNoBuffer),
             static_cast<long long>(st.llDroppedDidNotFit),
             static_cast<long long>(st.llDroppedCopyRefused), static_cast<long>(st.lHeld),
             static_cast<long>(st.lRendererPitch));
    }
    (void)rng;
}

// A decoder's resolution change, from the stream thread as decoders make
// it: the input's QueryAccept first, then the new type on the frame it
// sends (or the unchanged type again, which must change nothing). Only to
// frames the source's buffers hold. Announcers and recorders of output
// types wait meanwhile, so the model knows which pitch came last: a
// change the filter follows makes the new picture's own width the pitch.
void Sequence::StreamFormatChange(Rng& rng, const Published& p) {
    FrameShape next = p.shape;
    next.width = OneIn(rng, 2) ? 8 : 16;
    next.height = OneIn(rng, 2) ? 4 : 6;
    next.source = OneIn(rng, 2) ? p.shape.source : SourceRect(rng, next.width, next.height);
    if (next.Bytes() > static_cast<size_t>(p.sourceBytes)) return;
    // Skipped while an announcer or a recorder is at work (a plain try: the
    // sanitizer sees timed locks of this mutex as no lock at all).
    std::unique_lock<std::timed_mutex> output(m_outputMutex, std::defer_lock);
    if (!output.try_lock()) return;
    Changes::Scope scope(m_changes);
    m_run.open = false;
    harness::VideoTypeOptions opts;
    opts.vih2 = m_family.vih2;
    opts.sampleSize = static_cast<ULONG>(next.Bytes());
    opts.rcSource = next.source;
    const TestMediaType type = harness::MakeVideoType(next.fourcc, next.width, next.height, opts);
    IPin* in = m_stage->Filter()->GetPin(0);
    const HRESULT asked = in->QueryAccept(type.get());
    const uint32_t id = ++m_nextId;
    Pushed pushed;
    pushed.shape = next;
    pushed.props = PropsFor(id, m_salt, false);
    pushed.mark = m_changes.Read();
    pushed.copyFlags = m_copyFlags.load();
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        m_frames.push_back(pushed);
    }
    const bool changes = !next.SamePicture(p.shape);
    harness::SampleProps props = pushed.props.AsSampleProps();
    props.mediaType = type.get();
    (void)TakeRecent();
    const uint64_t token = m_pitches.Offer(next.width);
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->Push(FrameBytes(next, id), props);
    m_lastReturned.store(id);
    // Followed or not, the input's connection says (the stream thread is
    // the only one that may change it now).
    AM_MEDIA_TYPE now = {};
    bool followed = false;
    if (SUCCEEDED(in->ConnectionMediaType(&now))) {
        const TestMediaType owned(now);
        harness::FreeMediaTypeContents(&now);
        followed = changes && ConnectedShape(owned, next.fourcc).SamePicture(next);
    }
    m_pitches.Settle(next.width, followed, token);
    Note(m_streamWorker, "push %u with a %s type %ldx%ld (asked 0x%08lx): 0x%08lx, %s", id,
         changes ? "new" : "the same", static_cast<long>(next.width),
         static_cast<long>(next.height), static_cast<unsigned long>(asked),
         static_cast<unsigned long>(hr), followed ? "followed" : "not followed");
    (void)TakeRecent();  // checked as they came
    if (hr == VFW_E_INVALIDMEDIATYPE && (followed || !changes)) {
        Fail("a sample's type was refused (VFW_E_INVALIDMEDIATYPE), yet %s",
             changes ? "the input follows it" : "it is the input's own");
    }
    if (!followed) return;
    // The change forgot the renderer's pitch; a typed buffer the renderer
    // handed out since (inside the push) may have given it one again.
    LONG laidOut = 0;
    if (m_stage->Control()->GetRendererFrameSize(&laidOut, nullptr) != S_OK) laidOut = 0;
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.shape = next;
    m_published.outputWidth = next.width;
    m_published.announced = laidOut;
    m_published.recordedWidth = 0;
    // The next output connection sizes its buffers by the new type's
    // samples; this one keeps the buffers it has.
    m_published.inputRendererBytes = static_cast<LONG>(next.Bytes());
}

// --- the renderer ----------------------------------------------------------

void Sequence::OnDelivery(IMediaSample* sample) {
    const Delivery d = Inspect(sample);
    m_checked.fetch_add(1);
    Pushed f;
    bool known = false;
    {
        std::lock_guard<std::mutex> frames(m_framesMutex);
        if (d.id >= 1 && d.id <= m_frames.size()) {
            f = m_frames[d.id - 1];
            known = true;
        }
    }
    // A sample that carries a type says its layout: that pitch and no other;
    // the renderer's own rules from that frame on.
    const std::set<LONG> pitches =
        d.typedPitch > 0 ? std::set<LONG>{d.typedPitch} : m_pitches.Allowed();
    if (d.typedPitch > 0) m_pitches.RuleLayout(d.typedPitch);
    std::string why;
    if (!known) {
        Fail("a buffer holding no frame pushed was delivered (unwritten, or foreign bytes): "
             "first word %u", d.id);
    } else {
        LONG pitch = 0;
        if (!IntactAtOneOf(d, f.shape, pitches, &pitch, &why)) Fail("%s", why.c_str());
        if (d.id <= m_floor.load()) {
            Fail("frame %u was held when a flush, a stop or an end of stream finished, and came "
                 "out after it", d.id);
        }
        if (m_changes.Unchanged(f.mark) && !PropsAsPromised(d, f.props, f.copyFlags, &why)) {
            Fail("%s (copy flags %lu)", why.c_str(), static_cast<unsigned long>(f.copyFlags));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        if (known) {
            if (d.id <= m_lastDelivered) {
                Fail("frame %u was delivered after frame %u (out of order, twice, or a buffer the filter did not write)", d.id,
                     m_lastDelivered);
            }
            if (d.id > m_lastDelivered) m_lastDelivered = d.id;
        }
        m_recent.push_back({d.id, d.discontinuity});
    }
    if (m_closing.load()) return;
    Rng rng(m_options.seed * 7919 + static_cast<uint64_t>(m_hookCalls.fetch_add(1)));
    if (OneIn(rng, 12)) RendererCall(rng);
}

// Calls a renderer or a Sample Grabber callback makes from inside Receive.
void Sequence::RendererCall(Rng& rng) {
    switch (Below(rng, 5)) {
        case 0: {
            const QUEUE_SETTINGS q = {3, static_cast<LONG>(Below(rng, 6)),
                                      static_cast<LONG>(Below(rng, 5))};
            (void)WriteQueue(q, false);  // checked inside; skipped when another writes
            break;
        }
        case 1: {
            const QUEUE_SETTINGS q = ReadQueue(m_stage->Status());
            if (!ValidPair(q.lBufferCount, q.lDelay)) {
                Fail("GetStatus (inside Receive) read an invalid pair {%ld, %ld}",
                     static_cast<long>(q.lBufferCount), static_cast<long>(q.lDelay));
            }
            break;
        }
        case 2: {
            STRANDEL_STATS stats = {};
            stats.cbSize = sizeof(stats);
            if (m_stage->Stats()->GetStats(&stats) != S_OK) Fail("GetStats failed inside Receive");
            break;
        }
        case 3:
            (void)AnnouncePitch(rng, false);  // checked inside
            break;
        default: {
            ComPtr<IQualityControl> qc;
            if (SUCCEEDED(m_stage->Filter()->GetPin(1)->QueryInterface(IID_IQualityControl,
                                                                       qc.put_void()))) {
                const Quality q = {Famine, 800, -20000, 0};
                // Result ignored: upstream may take it or not; only the sink is checked.
                (void)qc->Notify(m_stage->Base(), q);
            }
            break;
        }
    }
}

// --- the graph -------------------------------------------------------------

void Sequence::Stop() {
    Changes::Scope scope(m_changes);
    const uint32_t held = m_lastReturned.load();
    const HRESULT hr = m_stage->Stop();
    RaiseFloor(held);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.state = State_Stopped;
    m_published.ended = false;
    (void)hr;  // a stop the graph refuses leaves nothing the model relies on
}

void Sequence::SetState(FILTER_STATE state) {
    Changes::Scope scope(m_changes);
    const HRESULT hr = state == State_Running ? m_stage->Run() : m_stage->Pause();
    if (FAILED(hr)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.state = state;
}

void Sequence::Flush(Rng& rng) {
    Changes::Scope scope(m_changes);
    const uint32_t held = m_lastReturned.load();
    // Results ignored: a flush while stopped or unconnected has nothing to do.
    (void)m_stage->BeginFlush();
    if (!m_options.singleThread && OneIn(rng, 2)) {
        std::this_thread::sleep_for(std::chrono::microseconds(Below(rng, 300)));
    }
    {
        // As a source does: its streaming thread leaves Receive (the flush
        // releases a renderer that held it) before the flush ends.
        std::unique_lock<std::shared_timed_mutex> pushes(m_pushLock, std::defer_lock);
        if (!m_options.singleThread) pushes.lock();
        (void)m_stage->EndFlush();
    }
    RaiseFloor(held);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.ended = false;
}

void Sequence::EndOfStream() {
    Changes::Scope scope(m_changes);
    const uint32_t held = m_lastReturned.load();
    const Published p = Snapshot();
    const uint64_t forgets = m_forgets.load();
    const int before = m_stage->EndOfStreamCount();
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->EndOfStream();
    const int after = m_stage->EndOfStreamCount();
    if (hr != S_OK) return;
    if (p.outputConnected && p.state != State_Stopped) {
        // The stream thread's forgetting of the records resets the count.
        if (before >= 0 && m_forgets.load() == forgets && after - before != 1) {
            Fail("an end of stream passed on %d times", after - before);
        }
        RaiseFloor(held);  // everything held came out before it passed on
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published.ended = true;
}

// A new segment without a flush: the frames held go out first, in order,
// so none of them may come out after it.
void Sequence::NewSegment(Rng& rng) {
    Changes::Scope scope(m_changes);
    const uint32_t held = m_lastReturned.load();
    const Published p = Snapshot();
    m_pitches.BeginCall();
    const HRESULT hr = m_stage->NewSegment(0, 10000000LL * Below(rng, 100), 1.0);
    if (hr == S_OK && p.outputConnected && p.state != State_Stopped) RaiseFloor(held);
}

std::unique_ptr<TestMediaType> Sequence::Proposal() {
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(m_stage->Filter()->GetPin(1)->EnumMediaTypes(types.put()))) return nullptr;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1) return nullptr;
    return std::make_unique<TestMediaType>(TestMediaType::TakeCoTaskMem(mt));
}

void Sequence::ReconnectInput(Rng& rng) {
    Stop();
    std::unique_lock<std::shared_timed_mutex> lock(m_pushLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(500))) {
        m_graphWorker.Step("input reconnection skipped: a push did not return");
        return;
    }
    Changes::Scope scope(m_changes);
    (void)m_stage->DisconnectInput();  // S_FALSE when it was not connected
    {
        std::lock_guard<std::mutex> state(m_mutex);
        m_published.inputConnected = false;
    }
    if (OneIn(rng, 3)) {
        const InputChoice bad = UnacceptableInput(rng, m_family);
        const HRESULT hr = m_stage->ConnectInput(bad.type.get());
        Note(m_graphWorker, "input with an unacceptable type: 0x%08lx", static_cast<unsigned long>(hr));
        if (SUCCEEDED(hr)) {
            Fail("the input pin took an unacceptable type");
            (void)m_stage->DisconnectInput();  // back to unconnected for the rest
        }
    }
    const InputChoice c = AcceptableInput(rng, m_family);
    const HRESULT hr = m_stage->ConnectInput(c.type.get());
    const RECT shown = c.shape.Visible();
    Note(m_graphWorker, "input %ldx%ld showing {%ld,%ld,%ld,%ld} (renderer bytes %ld): 0x%08lx",
         static_cast<long>(c.shape.width), static_cast<long>(c.shape.height),
         static_cast<long>(shown.left), static_cast<long>(shown.top), static_cast<long>(shown.right),
         static_cast<long>(shown.bottom), static_cast<long>(c.rendererBytes),
         static_cast<unsigned long>(hr));
    if (hr != S_OK) {
        // Stopped, both pins free, and a type the input takes, cropped or
        // not (a connected output may hold the input to its picture).
        if (!Snapshot().outputConnected) {
            Fail("the input refused an acceptable type: 0x%08lx", static_cast<unsigned long>(hr));
        }
        return;
    }
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.inputConnected = true;
    m_published.shape = c.shape;
    m_published.inputRendererBytes = c.rendererBytes;
    m_published.sourceBytes = static_cast<LONG>(c.type->lSampleSize);
}

HRESULT Sequence::ConnectOutputWith(const AM_MEDIA_TYPE* mt) {
    const HRESULT hr = m_stage->ConnectOutput(mt);
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE connected = {};
    LONG width = 0;
    if (SUCCEEDED(m_stage->Filter()->GetPin(1)->ConnectionMediaType(&connected))) {
        const TestMediaType owned(connected);
        harness::FreeMediaTypeContents(&connected);
        if (owned.Bitmap() != nullptr) width = owned.Bitmap()->biWidth;
    }
    // A new connection starts from its own type's pitch, or from one the
    // renderer proposed while it was made.
    LONG proposed = 0;
    if (m_stage->Control()->GetRendererFrameSize(&proposed, nullptr) != S_OK) proposed = 0;
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.outputConnected = true;
    m_published.outputWidth = width;
    // The renderer's buffers hold a frame of the agreed type at least.
    const size_t agreed = m_published.shape.BytesAt(width);
    m_published.rendererBytes =
        std::max<LONG>(m_published.inputRendererBytes, static_cast<LONG>(agreed));
    m_published.announced = proposed;
    m_pitches.Rule(proposed != 0 ? proposed : width);
    return hr;
}

void Sequence::ReconnectOutput(Rng& rng) {
    Stop();
    // Not beside a pitch proposal or a recorded type: the new connection
    // forgets the pitch, and the model must know which came last.
    std::lock_guard<std::timed_mutex> output(m_outputMutex);
    Changes::Scope scope(m_changes);
    (void)m_stage->DisconnectOutput();  // S_FALSE when it was not connected
    {
        std::lock_guard<std::mutex> state(m_mutex);
        m_published.outputConnected = false;
        m_published.announced = 0;  // the pitch was that renderer's
    }
    const Published p = Snapshot();
    if (!p.inputConnected) return;
    LONG width = 0;
    if (OneIn(rng, 2)) {
        // A renderer that refuses: the filter's proposal must stay its own.
        m_stage->SetRefuse(true);
        const Changes::Mark types = m_typeChanges.Read();
        const std::unique_ptr<TestMediaType> before = Proposal();
        const TestMediaType t = OutputType(rng, p.shape, true, &width);
        const HRESULT hr = m_stage->ConnectOutput(OneIn(rng, 3) ? nullptr : t.get());
        const std::unique_ptr<TestMediaType> after = Proposal();
        m_stage->SetRefuse(false);
        Note(m_graphWorker, "output to a refusing renderer: 0x%08lx", static_cast<unsigned long>(hr));
        if (SUCCEEDED(hr)) {
            Fail("the output connected to a renderer that refuses every type");
            (void)m_stage->DisconnectOutput();
        } else if (m_typeChanges.Unchanged(types) && !SameType(before.get(), after.get())) {
            Fail("a refused output connection changed the filter's proposal (%s before, %s after)",
                 before ? "a type" : "none", after ? "a type" : "none");
        }
    }
    if (OneIn(rng, 4)) {
        const TestMediaType bad = OutputType(rng, p.shape, false, &width);
        const HRESULT hr = m_stage->ConnectOutput(bad.get());
        Note(m_graphWorker, "output with an unacceptable type: 0x%08lx", static_cast<unsigned long>(hr));
        if (SUCCEEDED(hr)) {
            Fail("the output took a type that does not fit the input (%ld wide for %ld)",
                 static_cast<long>(width), static_cast<long>(p.shape.width));
            (void)m_stage->DisconnectOutput();
        }
    }
    const TestMediaType t = OutputType(rng, p.shape, true, &width);
    const HRESULT hr = ConnectOutputWith(OneIn(rng, 3) ? nullptr : t.get());
    Note(m_graphWorker, "output: 0x%08lx", static_cast<unsigned long>(hr));
    if (hr != S_OK) Fail("the output refused a type of the input's picture: 0x%08lx", static_cast<unsigned long>(hr));
}

void Sequence::GraphStep(Rng& rng) {
    uint32_t op = Below(rng, 12);
    // Stream calls wait for a Receive in progress, and a paused renderer
    // (Wine's) holds that Receive until the graph runs: only while running
    // may this thread end or segment the stream.
    if ((op == 6 || op == 7) && Snapshot().state != State_Running) op = 11;
    switch (op) {
        case 0:
        case 1:
            m_graphWorker.Step("stop");
            Stop();
            break;
        case 2:
            m_graphWorker.Step("pause");
            SetState(State_Paused);
            break;
        case 3:
        case 4:
            m_graphWorker.Step("run");
            SetState(State_Running);
            break;
        case 5:
            m_graphWorker.Step("flush");
            Flush(rng);
            break;
        case 6:
            m_graphWorker.Step("end of stream");
            EndOfStream();
            break;
        case 7:
            m_graphWorker.Step("new segment");
            NewSegment(rng);
            break;
        case 8:
            m_graphWorker.Step("reconnect input");
            ReconnectInput(rng);
            if (OneIn(rng, 2)) SetState(State_Running);
            break;
        case 9:
            m_graphWorker.Step("reconnect output");
            ReconnectOutput(rng);
            if (OneIn(rng, 2)) SetState(State_Running);
            break;
        default:
            m_graphWorker.Step("run again");
            SetState(State_Running);
            break;
    }
    if (!m_options.singleThread) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + Below(rng, 3500)));
    }
}

// --- the applications ------------------------------------------------------

HRESULT Sequence::WriteQueue(const QUEUE_SETTINGS& q, bool blocking) {
    std::unique_lock<std::timed_mutex> lock(m_settingsMutex, std::defer_lock);
    if (blocking) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return S_FALSE;
    }
    Changes::Scope scope(m_changes);
    IVLStatus* status = m_stage->Status();
    // A delay in time reads as the buffers and frames it holds, which the
    // stream may change: then only the fields written are known.
    const bool timed = DelayInTimeSet(m_stage->Base());
    const QUEUE_SETTINGS before = ReadQueue(status);
    const HRESULT hr = status->SetStatus(&q, sizeof(q), STATUSITEM_QUEUESETTINGS);
    const QUEUE_SETTINGS after = ReadQueue(status);
    QUEUE_SETTINGS want = timed ? after : before;
    if (hr == S_OK) {
        if ((q.dwMask & QUEUESETTINGS_BUFFERCOUNT) != 0) want.lBufferCount = q.lBufferCount;
        if ((q.dwMask & QUEUESETTINGS_DELAY) != 0) want.lDelay = q.lDelay;
    }
    if (after.lBufferCount != want.lBufferCount || after.lDelay != want.lDelay ||
        !ValidPair(after.lBufferCount, after.lDelay)) {
        Fail("SetStatus({mask %lu, %ld buffers, delay %ld}) answered 0x%08lx and the settings "
             "went from {%ld, %ld} to {%ld, %ld}",
             static_cast<unsigned long>(q.dwMask), static_cast<long>(q.lBufferCount),
             static_cast<long>(q.lDelay), static_cast<unsigned long>(hr),
             static_cast<long>(before.lBufferCount), static_cast<long>(before.lDelay),
             static_cast<long>(after.lBufferCount), static_cast<long>(after.lDelay));
    }
    return hr;
}

HRESULT Sequence::WriteCopyFlags(DWORD flags, bool blocking) {
    std::unique_lock<std::timed_mutex> lock(m_settingsMutex, std::defer_lock);
    if (blocking) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return S_FALSE;
    }
    Changes::Scope scope(m_changes);
    IVLStatus* status = m_stage->Status();
    const DWORD before = ReadCopyFlags(status);
    const HRESULT hr = status->SetStatus(&flags, sizeof(flags), STATUSITEM_COPYFLAGS);
    const DWORD after = ReadCopyFlags(status);
    const DWORD want = hr == S_OK ? flags : before;
    if (after != want) {
        Fail("SetStatus(copy flags %lu) answered 0x%08lx and the flags went from %lu to %lu",
             static_cast<unsigned long>(flags), static_cast<unsigned long>(hr),
             static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    }
    m_copyFlags.store(after);
    return hr;
}

void Sequence::RecordOutputType(Rng& rng) {
    std::lock_guard<std::timed_mutex> lock(m_outputMutex);
    Changes::Scope scope(m_changes);
    Changes::Scope types(m_typeChanges);
    const Published p = Snapshot();
    const FrameShape shape = p.inputConnected ? p.shape : FrameShape{m_family.fourcc, 8, 4};
    HRESULT hr = S_OK;
    LONG width = 0;
    if (OneIn(rng, 4)) {
        hr = m_stage->Control()->SetOutputMediaType(nullptr);
    } else {
        const TestMediaType t = OutputType(rng, shape, !OneIn(rng, 6), &width);
        // In play before it is recorded: the next frame may come out at its
        // width before this thread returns. It rules while no renderer
        // pitch does (announcers wait for this thread).
        const uint64_t token = m_pitches.Offer(width);
        hr = m_stage->Control()->SetOutputMediaType(t.get());
        m_pitches.Settle(width, hr == S_OK && p.announced == 0, token);
    }
    if (hr != S_OK) Fail("SetOutputMediaType answered 0x%08lx", static_cast<unsigned long>(hr));
    if (width == 0) return;
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.recordedWidth = width;
}

HRESULT Sequence::AnnouncePitch(Rng& rng, bool blocking) {
    std::unique_lock<std::timed_mutex> lock(m_outputMutex, std::defer_lock);
    if (blocking) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return S_FALSE;
    }
    const Changes::Mark before = m_changes.Read();
    const Published p = Snapshot();
    const FrameShape shape = p.inputConnected ? p.shape : FrameShape{m_family.fourcc, 8, 4};
    LONG pitch = 0;
    bool takeable = true;
    const TestMediaType t = PitchProposal(rng, shape, &pitch, &takeable);
    // What the filter takes as the pitch if it takes the proposal: its
    // width, also for one meant for another picture (the input may have
    // reconnected to that picture meanwhile).
    const LONG proposed = t.Bitmap() != nullptr ? t.Bitmap()->biWidth : 0;
    uint64_t token = 0;
    if (proposed > 0) {
        // In play before it is proposed: the next frame may come out at it
        // before this thread hears the answer. A pitch too narrow for the
        // picture seen here too: the input may be reconnecting to a
        // narrower picture, for which it is one to take (frames are never
        // checked at a pitch narrower than their own width).
        token = m_pitches.Offer(proposed);
    }
    HRESULT hr = S_OK;
    {
        Changes::Scope scope(m_changes);
        hr = m_stage->Announce(t.get());
        if (hr == S_OK) {
            std::lock_guard<std::mutex> state(m_mutex);
            m_published.announced = proposed;
        }
        if (proposed > 0) m_pitches.Settle(proposed, hr == S_OK, token);
    }
    // A refusal is judged only when nothing else changed meanwhile (the
    // graph thread may be reconnecting a pin): this call's own change is
    // the one begun and ended since `before`.
    const Changes::Mark now = m_changes.Read();
    const bool alone = before.quiet && now.quiet && now.generation == before.generation + 2;
    // A proposal without a picture is never one to take; one for another
    // picture, only while the picture stood still.
    const bool pictureless = !takeable && pitch == 0 && t.Bitmap() == nullptr;
    if (!takeable && hr == S_OK && (alone || pictureless)) {
        Fail("the output pin took a pitch proposal it cannot deliver (pitch %ld for %ldx%ld)",
             static_cast<long>(pitch), static_cast<long>(shape.width), static_cast<long>(shape.height));
    } else if (alone && p.inputConnected && p.outputConnected && takeable && hr != S_OK) {
        Fail("the output pin refused a pitch of %ld for its %ldx%ld picture: 0x%08lx",
             static_cast<long>(pitch), static_cast<long>(shape.width),
             static_cast<long>(shape.height), static_cast<unsigned long>(hr));
    }
    return hr;
}

void Sequence::ReadStats(int which) {
    STRANDEL_STATS s = {};
    s.cbSize = sizeof(s);
    if (m_stage->Stats()->GetStats(&s) != S_OK) {
        Fail("GetStats failed");
        return;
    }
    const int64_t now[3] = {s.llReceived, s.llDelivered, s.llDroppedDelayLowered};
    for (int i = 0; i < 3; ++i) {
        if (now[i] < m_lastStats[which][i]) Fail("a frame counter of IStrandelStats went down");
        m_lastStats[which][i] = now[i];
    }
}

void Sequence::LookForPins(Rng& rng) {
    IBaseFilter* base = m_stage->Base();
    CStrandel* filter = m_stage->Filter();
    switch (Below(rng, 3)) {
        case 0: {
            ComPtr<IPin> in, out;
            if (base->FindPin(L"In", in.put()) != S_OK ||
                base->FindPin(L"Out", out.put()) != S_OK) {
                Fail("FindPin did not find the pins");
            } else if (in.get() != filter->GetPin(0) || out.get() != filter->GetPin(1)) {
                Fail("FindPin found other pins than GetPin");
            }
            break;
        }
        case 1: {
            ComPtr<IEnumPins> pins;
            if (FAILED(base->EnumPins(pins.put()))) {
                Fail("EnumPins failed");
                break;
            }
            IPin* pin = nullptr;
            ULONG fetched = 0;
            int count = 0;
            while (pins->Next(1, &pin, &fetched) == S_OK) {
                ++count;
                pin->Release();
            }
            if (count != 2) Fail("EnumPins listed %d pins", count);
            break;
        }
        default: {
            // The output's types, read while the graph thread may reconnect the input.
            ComPtr<IEnumMediaTypes> types;
            if (FAILED(filter->GetPin(1)->EnumMediaTypes(types.put()))) break;
            AM_MEDIA_TYPE* mt = nullptr;
            ULONG fetched = 0;
            while (types->Next(1, &mt, &fetched) == S_OK) {
                (void)TestMediaType::TakeCoTaskMem(mt);  // frees it
            }
            break;
        }
    }
}

void Sequence::QualityRoundTrip() {
    ComPtr<IQualityControl> qc;
    if (FAILED(m_stage->Filter()->GetPin(1)->QueryInterface(IID_IQualityControl, qc.put_void()))) {
        Fail("the output pin has no IQualityControl");
        return;
    }
    const int before = m_sink.Count();
    (void)qc->SetSink(&m_sink);  // S_OK; what counts is where the message goes
    const Quality q = {Flood, 1200, 30000, 0};
    (void)qc->Notify(m_stage->Base(), q);  // the sink's answer, or upstream's
    const int after = m_sink.Count();
    (void)qc->SetSink(nullptr);
    if (after == before) {
        Fail("a quality message on the output pin passed by the sink set with SetSink");
    }
}

void Sequence::AppStep(int which, Rng& rng) {
    rig::Worker& w = which == 0 ? m_appWorker0 : m_appWorker1;
    switch (Below(rng, 12)) {
        case 0:
        case 1: {
            const LONG count = static_cast<LONG>(Below(rng, 7)) - (OneIn(rng, 12) ? 2 : 0);
            const LONG delay = static_cast<LONG>(Below(rng, 6)) - (OneIn(rng, 12) ? 3 : 0);
            const DWORD mask = OneIn(rng, 4) ? Below(rng, 4) : 3;
            const QUEUE_SETTINGS q = {mask, count, delay};
            const HRESULT hr = WriteQueue(q, true);
            Note(w, "SetStatus({%lu, %ld, %ld}): 0x%08lx", static_cast<unsigned long>(mask),
                 static_cast<long>(count), static_cast<long>(delay), static_cast<unsigned long>(hr));
            break;
        }
        case 2: {
            const DWORD flags = Below(rng, 4);
            const HRESULT hr = WriteCopyFlags(flags, true);
            Note(w, "SetStatus(copy flags %lu): 0x%08lx", static_cast<unsigned long>(flags),
                 static_cast<unsigned long>(hr));
            break;
        }
        case 3: {
            w.Step("GetStatus");
            const QUEUE_SETTINGS q = ReadQueue(m_stage->Status());
            if (!ValidPair(q.lBufferCount, q.lDelay)) {
                Fail("GetStatus read an invalid pair {%ld, %ld}", static_cast<long>(q.lBufferCount),
                     static_cast<long>(q.lDelay));
            }
            break;
        }
        case 4:
            RecordOutputType(rng);
            w.Step("SetOutputMediaType");
            break;
        case 5: {
            LONG pitch = 0, height = 0;
            (void)m_stage->Control()->GetRendererFrameSize(&pitch, &height);  // E_FAIL while unknown
            w.Step("GetRendererFrameSize");
            break;
        }
        case 6:
            w.Step("GetStats");
            ReadStats(which);
            break;
        case 7:
            w.Step("pins and types");
            LookForPins(rng);
            break;
        case 9: {
            std::lock_guard<std::timed_mutex> settings(m_settingsMutex);
            Changes::Scope scope(m_changes);
            const DelayTimeStep step = StepDelayInTime(m_stage->Base(), Below(rng, 3), Below(rng, 4096));
            Note(w, "%s", step.note.c_str());
            if (!step.failure.empty()) Fail("%s", step.failure.c_str());
            break;
        }
        case 8:
            if (which == 0) {
                w.Step("quality sink");
                QualityRoundTrip();
            } else {
                Note(w, "announce pitch: 0x%08lx", static_cast<unsigned long>(AnnouncePitch(rng, true)));
            }
            break;
        default:
            Note(w, "announce pitch: 0x%08lx", static_cast<unsigned long>(AnnouncePitch(rng, true)));
            break;
    }
    if (!m_options.singleThread) {
        std::this_thread::sleep_for(std::chrono::microseconds(100 + Below(rng, 1500)));
    }
}

// --- a new filter's pins ---------------------------------------------------

void Sequence::RacePins() {
    IBaseFilter* base = m_stage->Base();
    std::atomic<int> ready{0};
    auto gate = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 3) std::this_thread::yield();
    };
    std::vector<IPin*> listed, found;
    std::thread lister([&] {
        gate();
        ComPtr<IEnumPins> pins;
        if (FAILED(base->EnumPins(pins.put()))) return;
        IPin* pin = nullptr;
        ULONG fetched = 0;
        while (pins->Next(1, &pin, &fetched) == S_OK) {
            listed.push_back(pin);
            pin->Release();  // the filter keeps its pins
        }
    });
    std::thread finder([&] {
        gate();
        for (const wchar_t* id : {L"In", L"Out"}) {
            ComPtr<IPin> pin;
            if (base->FindPin(id, pin.put()) == S_OK) found.push_back(pin.get());
        }
    });
    gate();
    CStrandel* filter = m_stage->Filter();
    const std::vector<IPin*> got = {filter->GetPin(0), filter->GetPin(1)};
    lister.join();
    finder.join();
    const std::vector<IPin*> now = {filter->GetPin(0), filter->GetPin(1)};
    if (listed != now || found != now || got != now) {
        Fail("three threads asking a new filter for its pins at once got different pins "
             "(EnumPins %zu, FindPin %zu, GetPin %s)",
             listed.size(), found.size(), got == now ? "the same" : "others");
    }
}

// --- the closing act -------------------------------------------------------

void Sequence::CloseAct(Rng& rng) {
    rig::Worker& w = m_closeWorker;
    m_closing.store(true);
    Stop();  // every frame pushed so far is now below the floor
    (void)m_stage->DisconnectOutput();  // S_FALSE when not connected
    (void)m_stage->DisconnectInput();
    m_stage->SetRefuse(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_published = Published();
    }

    // A small frame first; with `swap` the source is then swapped for one
    // twice as wide after the delay is set and before the output connects
    // (the private buffers must follow it), and the renderer proposes a
    // pitch twice the new width. Variable-size samples give the renderer
    // large buffers, so the wider rows fit them.
    const bool swap = OneIn(rng, 2);
    const bool deadWalk = OneIn(rng, 2);
    const bool refusal = OneIn(rng, 2);
    const LONG height = OneIn(rng, 2) ? 4 : 6;
    harness::VideoTypeOptions opts;
    opts.vih2 = m_family.vih2;
    opts.fixedSize = !swap;
    FrameShape shape{m_family.fourcc, 8, height};
    opts.sampleSize = static_cast<ULONG>((swap ? 1 : 4) * shape.Bytes());
    const TestMediaType first = harness::MakeVideoType(shape.fourcc, shape.width, height, opts);
    const LONG buffers = 2 + static_cast<LONG>(Below(rng, 4));
    const LONG delay = 1 + static_cast<LONG>(Below(rng, static_cast<uint32_t>(buffers - 1)));
    Note(w, "closing act: {%ld, %ld}%s%s%s", static_cast<long>(buffers), static_cast<long>(delay),
         swap ? ", source swapped for a wider one" : "", deadWalk ? ", via {0, 0}" : "",
         refusal ? ", a refusing renderer first" : "");
    char what[160];
    std::snprintf(what, sizeof(what), "closing act {%ld buffers, delay %ld}%s%s",
                  static_cast<long>(buffers), static_cast<long>(delay),
                  swap ? " after the source was swapped for a wider one" : "",
                  deadWalk ? " set again after {0, 0}" : "");

    HRESULT hr = m_stage->ConnectInput(first.get());
    if (hr != S_OK) return Fail("%s: the input refused 0x%08lx", what, static_cast<unsigned long>(hr));
    if (deadWalk) {
        if (WriteQueue({3, buffers, delay}, true) != S_OK || WriteQueue({3, 0, 0}, true) != S_OK) {
            return Fail("%s: the settings were refused", what);
        }
    }
    if (WriteQueue({3, buffers, delay}, true) != S_OK || WriteCopyFlags(0, true) != S_OK) {
        return Fail("%s: the settings were refused", what);
    }
    if (m_stage->Control()->SetOutputMediaType(nullptr) != S_OK) {
        return Fail("%s: SetOutputMediaType(null) failed", what);
    }
    if (swap) {
        (void)m_stage->DisconnectInput();
        shape.width *= 2;
        opts.sampleSize = static_cast<ULONG>(shape.Bytes());  // the source's buffers: the new frame
        const TestMediaType second = harness::MakeVideoType(shape.fourcc, shape.width, height, opts);
        hr = m_stage->ConnectInput(second.get());
        if (hr != S_OK) {
            return Fail("%s: the wider input refused 0x%08lx", what, static_cast<unsigned long>(hr));
        }
    }
    if (refusal) {
        m_stage->SetRefuse(true);
        const std::unique_ptr<TestMediaType> before = Proposal();
        const TestMediaType wider = harness::MakeVideoType(shape.fourcc, shape.width + 4, height, opts);
        const HRESULT refused = m_stage->ConnectOutput(wider.get());
        const std::unique_ptr<TestMediaType> after = Proposal();
        m_stage->SetRefuse(false);
        if (SUCCEEDED(refused)) {
            Fail("%s: the output connected to a renderer that refuses every type", what);
            (void)m_stage->DisconnectOutput();
        } else if (!SameType(before.get(), after.get())) {
            Fail("%s: the type a renderer refused became the filter's proposal", what);
        }
    }
    hr = m_stage->ConnectOutput(nullptr);
    if (hr != S_OK) return Fail("%s: the output refused 0x%08lx", what, static_cast<unsigned long>(hr));
    const LONG pitch = swap ? 2 * shape.width : shape.width;
    const TestMediaType proposal = harness::MakeVideoType(shape.fourcc, pitch, height);
    hr = m_stage->Announce(proposal.get());
    if (hr != S_OK) return Fail("%s: the pitch proposal got 0x%08lx", what, static_cast<unsigned long>(hr));
    m_pitches.Rule(pitch);
    const int endsBefore = m_stage->EndOfStreamCount();
    const int noticesBefore = m_stage->QualityChangeCount();
    hr = m_stage->Run();
    if (FAILED(hr)) return Fail("%s: Run failed 0x%08lx", what, static_cast<unsigned long>(hr));
    QualityRoundTrip();

    std::vector<uint32_t> ids;
    const int frames = static_cast<int>(delay) + 6;
    for (int i = 0; i < frames && !Failed(); ++i) {
        const uint32_t id = ++m_nextId;
        Pushed pushed;
        pushed.shape = shape;
        pushed.props = PropsFor(id, m_salt, false);
        pushed.copyFlags = 0;
        pushed.mark = m_changes.Read();
        {
            std::lock_guard<std::mutex> lock(m_framesMutex);
            m_frames.push_back(pushed);
        }
        (void)TakeRecent();
        m_pitches.BeginCall();
        hr = m_stage->Push(FrameBytes(shape, id), pushed.props.AsSampleProps());
        const std::vector<Out> out = TakeRecent();
        ids.push_back(id);
        Note(w, "push %u: 0x%08lx, %zu delivered", id, static_cast<unsigned long>(hr), out.size());
        std::vector<uint32_t> got, want;
        for (const Out& o : out) got.push_back(o.id);
        if (i >= delay) want.push_back(ids[static_cast<size_t>(i - delay)]);
        if (hr != S_OK || got != want) {
            return Fail("%s: push %d (frame %u) answered 0x%08lx and delivered %s, expected %s", what,
                        i + 1, id, static_cast<unsigned long>(hr), IdList(got).c_str(),
                        IdList(want).c_str());
        }
        for (const Out& o : out) {
            std::lock_guard<std::mutex> lock(m_framesMutex);
            if (o.discontinuity && !m_frames[o.id - 1].props.discontinuity) {
                Fail("%s: frame %u came out marked discontinuous, though filling the line drops "
                     "nothing", what, o.id);
            }
        }
    }
    const ALLOCATOR_PROPERTIES priv = StrandelProbe::PrivateAllocatorProperties(m_stage->Filter());
    if (priv.cBuffers != buffers || priv.cbBuffer < static_cast<LONG>(shape.Bytes())) {
        Fail("%s: the private buffers are %ld of %ld bytes for frames of %zu bytes", what,
             static_cast<long>(priv.cBuffers), static_cast<long>(priv.cbBuffer), shape.Bytes());
    }
    const int notices = m_stage->QualityChangeCount();
    if (noticesBefore >= 0 && notices != noticesBefore) {
        Fail("%s: filling the delay line sent EC_QUALITY_CHANGE", what);
    }

    (void)TakeRecent();
    m_pitches.BeginCall();
    hr = m_stage->EndOfStream();
    const std::vector<Out> tail = TakeRecent();
    std::vector<uint32_t> got, want(ids.end() - delay, ids.end());
    for (const Out& o : tail) got.push_back(o.id);
    Note(w, "end of stream: 0x%08lx, %zu delivered", static_cast<unsigned long>(hr), tail.size());
    if (hr != S_OK || got != want) {
        Fail("%s: the end of the stream (0x%08lx) brought out %s of the held frames %s", what,
             static_cast<unsigned long>(hr), IdList(got).c_str(), IdList(want).c_str());
    }
    const int ends = m_stage->EndOfStreamCount();
    if (endsBefore >= 0 && ends - endsBefore != 1) {
        Fail("%s: the end of stream passed on %d times", what, ends - endsBefore);
    }

    Stop();
    if (StrandelProbe::HeldCount(m_stage->Filter()) != 0) Fail("%s: frames held after Stop", what);
    const ALLOCATOR_PROPERTIES after = StrandelProbe::PrivateAllocatorProperties(m_stage->Filter());
    const LONG free = StrandelProbe::PrivateFreeCount(m_stage->Filter());
    if (after.cBuffers > 0 && free != after.cBuffers && free != 0) {
        Fail("%s: %ld of %ld private buffers back after Stop", what, static_cast<long>(free),
             static_cast<long>(after.cBuffers));
    }
    std::string why;
    if (!m_stage->SamplesBack(&why)) Fail("%s: %s after Stop", what, why.c_str());
}

// --- the whole sequence ------------------------------------------------------

SequenceResult Sequence::Go() {
    const LONG objectsBefore = CBaseObject::ObjectsActive();
    m_stage = m_options.makeStage();
    m_stage->SetReceiveHook([this](IMediaSample* sample) { OnDelivery(sample); });
    Rng rng(m_options.seed);
    // Some sequences race three threads for the new filter's pins; the
    // others ask from this thread alone, so a race found does not hide
    // everything after it.
    if (OneIn(rng, 3)) {
        RacePins();
    } else {
        (void)m_stage->Filter()->GetPin(0);  // makes both
    }
    HRESULT hr = m_stage->Assemble();
    if (FAILED(hr)) Fail("the stage could not be put together: 0x%08lx", static_cast<unsigned long>(hr));
    TurnOnFormats(rng);

    if (!Failed()) {
        ReconnectInput(rng);
        ReconnectOutput(rng);
        const QUEUE_SETTINGS q = {3, 4, 2};
        (void)WriteQueue(q, true);  // checked inside
        SetState(State_Running);
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.milliseconds);
    auto over = [&] { return Failed() || std::chrono::steady_clock::now() >= deadline; };
    std::vector<rig::Worker*> workers = {&m_streamWorker, &m_graphWorker, &m_appWorker0,
                                         &m_appWorker1};
    if (m_options.singleThread) {
        Rng a0(rng()), a1(rng()), g(rng()), st(rng());
        while (!over()) {
            switch (Below(rng, 8)) {
                case 0:
                    GraphStep(g);
                    break;
                case 1:
                    AppStep(0, a0);
                    break;
                case 2:
                    AppStep(1, a1);
                    break;
                default:
                    StreamStep(st);
                    break;
            }
        }
    } else {
        const uint64_t seeds[4] = {rng(), rng(), rng(), rng()};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            Rng r(seeds[0]);
            for (int i = 0; !over(); ++i) {
                StreamStep(r);
                if (i % 8 == 0) std::this_thread::yield();
            }
            m_streamWorker.Finish();
        });
        threads.emplace_back([&] {
            Rng r(seeds[1]);
            while (!over()) GraphStep(r);
            // A paused renderer holds a push until the graph runs or stops.
            Stop();
            m_graphWorker.Finish();
        });
        for (int which = 0; which < 2; ++which) {
            threads.emplace_back([&, which] {
                Rng r(seeds[2 + which]);
                while (!over()) AppStep(which, r);
                (which == 0 ? m_appWorker0 : m_appWorker1).Finish();
            });
        }
        const uint64_t seed = m_options.seed;
        rig::Watchdog(workers, std::chrono::milliseconds(m_options.stallMilliseconds), [seed] {
            std::fprintf(stderr, "model: seed %llu deadlocked; replay with STRANDEL_MODEL_SEED=%llu\n",
                         static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
        }).WatchUntilDone();
        for (std::thread& t : threads) t.join();
    }
    if (!Failed()) CloseAct(rng);

    m_stage->TearDown();
    m_stage.reset();
    const LONG objectsAfter = CBaseObject::ObjectsActive();
    if (objectsAfter != objectsBefore) {
        Fail("%ld kit objects left alive after the sequence", static_cast<long>(objectsAfter - objectsBefore));
    }

    SequenceResult result;
    workers.push_back(&m_closeWorker);
    for (const rig::Worker* w : workers) result.steps += w->steps();
    result.framesChecked = m_checked.load();
    {
        std::lock_guard<std::mutex> lock(m_failuresMutex);
        result.failures = m_failures;
    }
    if (!result.failures.empty()) {
        for (const rig::Worker* w : workers) {
            result.trail += "  " + w->name() + ", last steps:\n";
            for (const std::string& step : w->Trail()) result.trail += "    " + step + "\n";
        }
    }
    return result;
}

}  // namespace

SequenceResult RunSequence(const SequenceOptions& options) { return Sequence(options).Go(); }

}  // namespace model

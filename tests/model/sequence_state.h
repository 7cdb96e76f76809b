// One sequence of the model test, as its files share it: what the model
// knows of the graph and the frames, and the Sequence whose roles drive
// the filter. Each role's steps are in a file of their own:
//   sequence.cpp       the driver: a new filter, its pins raced, the roles
//                      run on their threads (or in seeded turns), the result;
//   stream_role.cpp    the streaming thread's pushes and format changes, and
//                      the delay a steady stretch must show;
//   renderer_role.cpp  each delivered frame checked, and the renderer's calls
//                      back into the filter from inside Receive;
//   graph_role.cpp     connections, states, flushes, ends and segments;
//   app_role.cpp       settings, output types, pitch proposals, statistics,
//                      pins and the quality sink;
//   closing_act.cpp    the quiet line at the end, phase by phase.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "include/strandel.h"
#include "tests/harness/media_types.h"
#include "tests/model/changes.h"
#include "tests/model/push_gate.h"
#include "tests/model/draw.h"
#include "tests/model/formats.h"
#include "tests/model/frames.h"
#include "tests/model/media_choices.h"
#include "tests/model/pitch_ledger.h"
#include "tests/model/sequence.h"
#include "tests/model/stage.h"
#include "tests/rig/watchdog.h"

namespace model {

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
struct Stretch {
    bool open = false;
    uint64_t generation = 0;
    bool applies = false;  // the line must deliver at the delay
    LONG buffers = 0, delay = 0;
    // Frames held when it began: a new count keeps them, and the line
    // takes as many more frames to reach the delay.
    LONG heldAtStart = 0;
    std::vector<uint32_t> ids;
};

// The closing act's draws, and what its phases share.
struct ClosingPlan {
    bool swap = false;      // the source swapped for one twice as wide
    bool deadWalk = false;  // the settings set again after {0, 0}
    bool refusal = false;   // a refusing renderer before the real one
    LONG buffers = 0, delay = 0;
    FrameShape shape;       // the frames it streams, once connected
    std::string what;       // the act, as failures name it
};

// Which way the closing act's line runs (line_ways.cpp): the renderer's
// buffers enough for the whole delay, or fewer; and the counts before it.
struct LineWay {
    LONG limit = 0;        // the renderer's buffers at most; 0: as asked
    bool limited = false;  // the stage could be told so
    STRANDEL_STATS before = {};
};

class Sequence {
public:
    explicit Sequence(const SequenceOptions& options);
    SequenceResult Go();

private:
    // The roles' single steps.
    void StreamStep(Rng& rng);
    void StreamFormatChange(Rng& rng, const Published& p);
    // The input follows `next` now, the renderer's pitch `laidOut` (0 none).
    void PublishFollowedChange(const FrameShape& next, LONG laidOut);
    void GraphStep(Rng& rng);
    void AppStep(int which, Rng& rng);
    void OnDelivery(IMediaSample* sample);
    void RendererCall(Rng& rng);
    // The pitches the delivered frame may be at (renderer_role.cpp); a
    // renderer's layout on it rules from it on.
    std::set<LONG> PitchesFor(IMediaSample* sample, const Delivery& d);
    // A buffer the renderer hands out, inside GetBuffer on the delivering
    // thread: its layout is in play on that thread (renderer_role.cpp).
    void OnHandOut(IMediaSample* sample);

    // Graph operations (graph_role.cpp).
    void Stop();
    void SetState(FILTER_STATE state);
    void Flush(Rng& rng);
    void EndOfStream();
    void NewSegment(Rng& rng);
    void ReconnectInput(Rng& rng);
    void ReconnectOutput(Rng& rng);
    HRESULT ConnectOutputWith(const AM_MEDIA_TYPE* mt);
    std::unique_ptr<harness::TestMediaType> Proposal();

    // Application operations (app_role.cpp).
    // The settings lock; without `blocking`, only tried (owns_lock() false
    // when another thread has it).
    std::unique_lock<std::timed_mutex> SettingsLock(bool blocking);
    HRESULT WriteQueue(const QUEUE_SETTINGS& q, bool blocking);
    HRESULT WriteCopyFlags(DWORD flags, bool blocking);
    void RecordOutputType(Rng& rng);
    HRESULT AnnouncePitch(Rng& rng, bool blocking);
    void ReadStats(int which);
    void LookForPins(Rng& rng);
    void QualityRoundTrip();

    // The stream's view (stream_role.cpp).
    std::vector<Out> TakeRecent();
    bool PitchSafe(const Published& p) const;

    // The closing act's phases (closing_act.cpp), in order; a phase that
    // answers false has failed and ends the act.
    void QuietTheGraph();
    ClosingPlan DrawClosingPlan(Rng& rng);
    bool ConnectsTheQuietLine(ClosingPlan& plan);
    bool FillsAtTheDelay(const ClosingPlan& plan, std::vector<uint32_t>* ids);
    void FilledWithoutNotice(const ClosingPlan& plan, int noticesBefore);
    void EmptiesInOrderAtTheEnd(const ClosingPlan& plan, const std::vector<uint32_t>& ids,
                                int endsBefore);
    void GivesEverythingBackOnStop(const ClosingPlan& plan);
    // The two ways of running the line (line_ways.cpp): drawn before the
    // quiet line connects, and checked once it has filled.
    LineWay ChooseLineWay(const ClosingPlan& plan);
    void HeldWhereTheRendererLets(const ClosingPlan& plan, const LineWay& way);
    void CloseAct(Rng& rng);

    // The driver (sequence.cpp).
    void RacePins();
    // Before the first connection: the family's format on, and some others.
    void TurnOnFormats(Rng& rng);
    // After every call that may deliver (BeginCall before it): a renderer's
    // layout handed out in it whose frame never came out rules if the
    // filter followed it, and must have been followed if it was for the
    // input's picture and nothing changed the pitch meanwhile
    // (changedPitch: the call itself did, a format change).
    void EndCall(bool changedPitch = false);
    void Fail(const char* format, ...);
    bool Failed() const { return m_failed.load(); }
    void Note(rig::Worker& w, const char* format, ...);
    Published Snapshot() const;
    void RaiseFloor(uint32_t id);

    // Lock order: m_pushLock, then m_outputMutex or m_settingsMutex (the
    // model's serialisers, held across calls into the filter; from inside a
    // delivery only tried), then the filter's own locks, then the leaves
    // (m_mutex, m_framesMutex, m_deliveryMutex, m_failuresMutex, the
    // ledger's), which are taken inside the filter's calls back (a
    // delivery, a buffer handed out) and never held across a call into it.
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
    // The thread that holds m_outputMutex across a push (a format change),
    // so a call from inside a Receive it delivers does not try that lock.
    std::atomic<std::thread::id> m_outputHolder{};
    // Input reconnections exclude pushes of the old geometry, and the end
    // of a flush a push still inside the filter.
    PushGate m_pushLock;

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
    std::atomic<uint32_t> m_typedHandOuts{0};  // the renderer's typed buffers handed out
    Stretch m_run;                 // the stream's
    uint32_t m_nextId = 0;         // the stream's
    int64_t m_lastStats[2][3] = {};  // per app: received, delivered, dropped by delay
};

// Reads shared by the roles (sequence.cpp).
bool ValidPair(LONG count, LONG delay);
// The settings as GetStatus reads them; {-1, -1} when the read fails.
QUEUE_SETTINGS ReadQueue(IVLStatus* status);
DWORD ReadCopyFlags(IVLStatus* status);  // 0xffffffff when the read fails
// The renderer's pitch the filter follows (GetRendererFrameSize); 0 none.
LONG RendererPitch(IStrandel* control);
std::string IdList(const std::vector<uint32_t>& ids);

}  // namespace model

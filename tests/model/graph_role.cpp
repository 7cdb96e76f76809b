// The model's graph thread: stops, pauses and runs, flushes, ends and
// segments the stream, and reconnects either pin with types the pins must
// take and types they must refuse, publishing what it made for the others.
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/comptr.h"
#include "tests/model/sequence_state.h"

namespace model {

using harness::TestMediaType;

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
        PushGate::Exclusive pushes;
        if (!m_options.singleThread) pushes = m_pushLock.Exclude();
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
    EndCall();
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
    EndCall();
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
    PushGate::Exclusive lock = m_pushLock.TryExclude(std::chrono::milliseconds(500));
    if (!lock.owns_lock()) {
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
    const LONG proposed = RendererPitch(m_stage->Control());
    std::lock_guard<std::mutex> state(m_mutex);
    m_published.outputConnected = true;
    m_published.outputWidth = width;
    // The renderer's buffers hold a frame of the agreed type at least, and
    // what the renderer itself asks.
    const size_t agreed = m_published.shape.BytesAt(width);
    m_published.rendererBytes =
        std::max({m_published.inputRendererBytes, static_cast<LONG>(agreed),
                  m_stage->RendererBufferFloor()});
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
    // The renderer's pitch is forgotten here and set again by the new
    // connection: a call that ends meanwhile races it.
    const PitchLedger::Pending forgotten(m_pitches);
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

}  // namespace model

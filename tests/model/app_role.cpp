// The model's application threads: the settings and copy flags written
// and read back, output types recorded, pitch proposals made as a renderer
// makes them, the statistics, pins and types read, the quality sink set,
// and the delay in time stepped.
#include <chrono>
#include <thread>

#include "base/comptr.h"
#include "tests/model/delay_time.h"
#include "tests/model/sequence_state.h"

namespace model {

using harness::TestMediaType;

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

}  // namespace model

// The model test's sequence: its roles, the model they keep, its checks.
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
//
// This file is the driver: a new filter in its stage, its pins raced, the
// roles on their threads (or in seeded turns), the closing act, the
// result. The roles and the model they keep are in sequence_state.h.
#include "tests/model/sequence.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "base/unknown.h"
#include "tests/model/sequence_state.h"

namespace model {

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

SequenceResult RunSequence(const SequenceOptions& options) { return Sequence(options).Go(); }

}  // namespace model

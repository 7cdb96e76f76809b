// Fuzz target: IVLStatus with any selector, size and record, IStrandelDelay
// with any delay in time and budget, and saved settings records
// (IPersistStream::Load) of any length and content,
// interleaved with frames, state changes and flushes on a connected filter
// (and, now and then, on one whose input is not connected).
//
// Every buffer handed to GetStatus and SetStatus is a heap block of exactly
// the size the call names, so a read or write of more than that is caught.
// Held across every call: only the documented answers; GetStatus writes
// only an item whose size and selector match, and the pair it reports is
// always valid (0 <= delay, delay < buffer count unless 0); a refused write
// leaves the settings as they were; delivered frames keep their order.
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/video_header.h"
#include "fuzz/fuzz_support.h"
#include "tests/harness/memory_stream.h"

namespace {

using fuzz::HostileType;
using fuzz::Input;
using fuzz::OneOf;

struct Snapshot {
    QUEUE_SETTINGS queue;
    DWORD flags;
};

Snapshot Read(IVLStatus* status) {
    Snapshot s = {{0, -1, -1}, 0xdeadbeef};
    SIZE_T size = sizeof(s.queue);
    FUZZ_CHECK(status->GetStatus(&s.queue, &size, STATUSITEM_QUEUESETTINGS) == S_OK, "GetStatus");
    size = sizeof(s.flags);
    FUZZ_CHECK(status->GetStatus(&s.flags, &size, STATUSITEM_COPYFLAGS) == S_OK, "GetStatus");
    const QUEUE_SETTINGS& q = s.queue;
    FUZZ_CHECK(q.dwMask == 3 && q.lDelay >= 0 && q.lBufferCount >= 0 &&
                   (q.lDelay == 0 || q.lDelay < q.lBufferCount),
               "invalid pair reported: mask %lu count %ld delay %ld",
               static_cast<unsigned long>(q.dwMask), static_cast<long>(q.lBufferCount),
               static_cast<long>(q.lDelay));
    return s;
}

SIZE_T PickSize(Input& in) {
    switch (in.Byte() % 5) {
        case 0:
            return 12;
        case 1:
            return 4;
        case 2:
            return in.Byte() % 33;
        case 3:
            return 0;
        default:
            return 11 + in.Byte() % 3;
    }
}

DWORD PickItems(Input& in) {
    switch (in.Byte() % 3) {
        case 0:
            return in.Byte() % 4;
        case 1:
            return in.Take<DWORD>();
        default:
            return STATUSITEM_QUEUESETTINGS;
    }
}

void Get(IVLStatus* status, Input& in) {
    const SIZE_T size = PickSize(in);
    const DWORD items = PickItems(in);
    const bool nullData = in.Byte() % 16 == 0;
    const bool nullSize = in.Byte() % 16 == 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size == 0 ? 1 : size]);
    std::memset(buffer.get(), 0xA5, size == 0 ? 1 : size);
    SIZE_T claimed = size;
    const HRESULT hr =
        status->GetStatus(nullData ? nullptr : buffer.get(), nullSize ? nullptr : &claimed, items);
    FUZZ_CHECK(hr == ((nullData || nullSize) ? E_POINTER : S_OK), "GetStatus 0x%08x",
               static_cast<unsigned>(hr));
    FUZZ_CHECK(claimed == size, "GetStatus wrote the size");
    const bool selects =
        (size == 12 && (items == 0 || (items & 1) != 0)) || (size == 4 && (items & 2) != 0);
    if (!selects || hr != S_OK) {
        for (SIZE_T i = 0; i < size; ++i) {
            FUZZ_CHECK(buffer[i] == 0xA5, "GetStatus wrote an item not selected");
        }
    }
}

void Set(fuzz::Rig& rig, Input& in, bool connected) {
    IVLStatus* status = rig.status();
    const SIZE_T size = PickSize(in);
    const DWORD items = PickItems(in);
    std::unique_ptr<uint8_t[]> data(new uint8_t[size == 0 ? 1 : size]);
    for (SIZE_T i = 0; i < size; ++i) data[i] = in.Byte();
    if (size == 12 && in.Bool()) {
        // Mostly small counts, so resizes succeed and the line runs.
        QUEUE_SETTINGS q = {in.Byte() % 4u, static_cast<LONG>(in.Byte() % 7) - 1,
                            static_cast<LONG>(in.Byte() % 6) - 1};
        std::memcpy(data.get(), &q, sizeof(q));
    }
    const bool nullData = in.Byte() % 16 == 0;
    const Snapshot before = Read(status);
    const HRESULT hr = status->SetStatus(nullData ? nullptr : data.get(), size, items);
    const Snapshot after = Read(status);
    if (nullData) {
        FUZZ_CHECK(hr == E_POINTER, "SetStatus(null) 0x%08x", static_cast<unsigned>(hr));
    } else if (!connected) {
        FUZZ_CHECK(hr == VFW_E_NOT_CONNECTED, "SetStatus unconnected 0x%08x",
                   static_cast<unsigned>(hr));
    } else {
        FUZZ_CHECK(OneOf(hr, {S_OK, E_INVALIDARG}), "SetStatus 0x%08x", static_cast<unsigned>(hr));
    }
    if (hr != S_OK) {
        // The copy flags may have been taken before a bad record was refused
        // (both items in one 4-byte call cannot happen: sizes differ).
        FUZZ_CHECK(after.queue.lBufferCount == before.queue.lBufferCount &&
                       after.queue.lDelay == before.queue.lDelay,
                   "a refused write changed the settings");
    }
    if (hr != S_OK || size != 4 || (items & 2) == 0) {
        FUZZ_CHECK(after.flags == before.flags, "copy flags changed without being selected");
    }
}

// A delay in time or a memory budget of any value. Only the documented
// answers; a refused one changes neither; a delay in time in force keeps
// its buffers within the budget it was taken under.
void SetDelay(fuzz::Rig& rig, Input& in) {
    ComPtr<IStrandelDelay> delay;
    FUZZ_CHECK(rig.base()->QueryInterface(IID_IStrandelDelay, delay.put_void()) == S_OK,
               "no IStrandelDelay");
    LONGLONG timeBefore = 0, budgetBefore = 0, timeAfter = 0, budgetAfter = 0;
    const HRESULT timeAnswer = delay->GetDelayTime(&timeBefore);
    FUZZ_CHECK(delay->GetMemoryBudget(&budgetBefore) == S_OK, "GetMemoryBudget");
    const bool setTime = in.Bool();
    // Mostly delays a line can hold (up to ~6.5 s), sometimes anything.
    LONGLONG value = in.Byte() % 4 == 0 ? in.Take<LONGLONG>()
                                        : static_cast<LONGLONG>(in.Take<uint16_t>()) * 1000;
    if (!setTime && in.Bool()) value = static_cast<LONGLONG>(in.Take<uint16_t>()) << 12;
    const HRESULT hr = setTime ? delay->SetDelayTime(value) : delay->SetMemoryBudget(value);
    FUZZ_CHECK(OneOf(hr, {S_OK, E_INVALIDARG, STRANDEL_E_OVER_BUDGET, VFW_E_SAMPLE_TIME_NOT_SET,
                          E_OUTOFMEMORY}),
               "%s 0x%08x", setTime ? "SetDelayTime" : "SetMemoryBudget",
               static_cast<unsigned>(hr));
    const HRESULT timeAnswerAfter = delay->GetDelayTime(&timeAfter);
    FUZZ_CHECK(delay->GetMemoryBudget(&budgetAfter) == S_OK, "GetMemoryBudget");
    if (hr != S_OK) {
        FUZZ_CHECK(timeAnswerAfter == timeAnswer && timeAfter == timeBefore &&
                       budgetAfter == budgetBefore,
                   "a refused delay or budget changed the settings");
    } else if (setTime && value > 0) {
        FUZZ_CHECK(timeAnswerAfter == S_OK && timeAfter == value, "a delay taken reads otherwise");
    } else if (!setTime) {
        FUZZ_CHECK(budgetAfter == value, "a budget taken reads otherwise");
    }
    (void)Read(rig.status());  // the pair it reports stays valid
}

// A saved-settings record: mostly well formed around the two layouts
// (magic, size 24, version 1, count, delay, flags; or size 44, version 2,
// the same, then the input formats, the delay in time and the budget), with
// any length, any field and any bytes. Refused records change nothing; a
// taken one is in force at once while connected.
void Load(fuzz::Rig& rig, Input& in, bool connected) {
    const bool second = in.Bool();
    // Version 2's delay in time is 0 (in frames) or a byte's worth of
    // milliseconds, its budget a few MiB; the low words first.
    const DWORD delayMs = in.Byte() % 2 == 0 ? 0u : in.Byte() * 10000u;
    DWORD words[11] = {0x44525453, second ? 44u : 24u, second ? 2u : 1u, in.Byte() % 8u,
                       in.Byte() % 8u, in.Take<DWORD>(), in.Byte() % 32u, delayMs, 0,
                       (1u + in.Byte() % 8u) << 20, 0};
    const size_t count = second ? 11 : 6;
    if (in.Byte() % 4 == 0) words[in.Byte() % count] = in.Take<DWORD>();
    std::vector<BYTE> bytes(count * sizeof(DWORD));
    std::memcpy(bytes.data(), words, bytes.size());
    bytes.resize(in.Byte() % 4 == 0 ? in.Byte() % 49 : bytes.size());
    ComPtr<IPersistStream> persist;
    FUZZ_CHECK(rig.base()->QueryInterface(IID_IPersistStream, persist.put_void()) == S_OK,
               "no IPersistStream");
    const Snapshot before = Read(rig.status());
    ComPtr<harness::MemoryStream> stream = harness::MemoryStream::Create(bytes);
    const HRESULT hr = persist->Load(stream.get());
    // A delay in time put in force answers as SetDelayTime does.
    FUZZ_CHECK(OneOf(hr, {S_OK, VFW_E_FILE_TOO_SHORT, VFW_E_INVALID_FILE_FORMAT,
                          VFW_E_INVALID_FILE_VERSION, E_INVALIDARG, VFW_E_ALREADY_CONNECTED,
                          STRANDEL_E_OVER_BUDGET, VFW_E_SAMPLE_TIME_NOT_SET, E_OUTOFMEMORY}),
               "Load 0x%08x", static_cast<unsigned>(hr));
    const Snapshot after = Read(rig.status());
    if (hr != S_OK) {
        FUZZ_CHECK(std::memcmp(&before, &after, sizeof(before)) == 0,
                   "a refused record changed the settings");
    } else if (connected && (!second || (words[7] == 0 && words[8] == 0))) {
        // A delay in frames: the pair in force is the record's.
        FUZZ_CHECK(after.queue.lBufferCount == static_cast<LONG>(words[3]) &&
                       after.queue.lDelay == static_cast<LONG>(words[4]) && after.flags == words[5],
                   "a loaded record is not in force");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    fuzz::Rig rig;
    const bool connect = in.Byte() % 8 != 0;
    bool connected = false;
    if (connect) {
        // Frames of at least four pixels a row, so the stamp sits whole in
        // the first row whatever the pitch.
        const DWORD fourcc = in.Bool() ? kFourccYUY2 : kFourccYV12;  // on whatever was loaded
        const LONG width = 4 + static_cast<LONG>(in.Byte() % 61);
        const LONG height = 1 + static_cast<LONG>(in.Byte() % 16);
        harness::VideoTypeOptions opts;
        opts.vih2 = in.Bool();
        const harness::TestMediaType type =
            harness::MakeVideoType(fourcc, width, in.Bool() ? -height : height, opts);
        connected = rig.ConnectInput(type.get()) == S_OK;
        if (connected && rig.ConnectOutput(nullptr) == S_OK) (void)rig.Start();
    }
    LONG upstream = connected ? rig.source()->Negotiated().granted.cbBuffer : 0;
    uint32_t lastStamp = 0;
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        switch (in.Byte() % 8) {
            case 0:
            case 1:
                Get(rig.status(), in);
                break;
            case 7:
                SetDelay(rig, in);
                break;
            case 6:
                Load(rig, in, connected);
                break;
            case 2:
            case 3:
                Set(rig, in, connected);
                break;
            case 4:
                switch (in.Byte() % 3) {
                    case 0:
                        (void)rig.base()->Stop();
                        break;
                    case 1:
                        (void)rig.Start();
                        break;
                    default:
                        (void)rig.source()->BeginFlush();
                        (void)rig.source()->EndFlush();
                        break;
                }
                break;
            default: {
                if (upstream < 4) break;
                // Frames stamped in order; the stamp lands at offset 0 of
                // every layout.
                std::vector<BYTE> frame(static_cast<size_t>(upstream), 0);
                const uint32_t stamp = static_cast<uint32_t>(step + 1);
                std::memcpy(frame.data(), &stamp, sizeof(stamp));
                (void)rig.source()->Push(frame);
                FUZZ_CHECK(rig.source()->OwnAllocator()->Outstanding() == 0,
                           "an upstream sample was kept past Receive");
                for (const harness::ReceivedSample& r : rig.renderer()->Received()) {
                    uint32_t got = 0;
                    if (r.buffer.size() < sizeof(got)) continue;
                    std::memcpy(&got, r.buffer.data(), sizeof(got));
                    FUZZ_CHECK(got > lastStamp, "frame %u delivered after %u", got, lastStamp);
                    lastStamp = got;
                }
                rig.renderer()->ClearRecords();
                break;
            }
        }
    }
    return 0;
}

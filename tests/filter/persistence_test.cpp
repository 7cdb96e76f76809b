// IPersistStream: the settings a saved graph keeps. A graph editor saves
// each filter into a stream and, on loading, creates the filter and loads
// it before the pins connect; the settings then take effect when the input
// connects. A record from a file is outside input: anything malformed is
// refused and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/filter/strandel_rig.h"
#include "tests/harness/memory_stream.h"

namespace {

using ftest::FilterHandle;
using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;
using harness::MemoryStream;

ComPtr<IPersistStream> Persist(IBaseFilter* filter) {
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(filter->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    return persist;
}

// The record as the filter writes it: magic, size, version, count, delay,
// copy flags.
std::vector<BYTE> Record(DWORD magic, DWORD size, DWORD version, LONG count, LONG delay,
                         DWORD flags) {
    const DWORD words[6] = {magic, size, version, static_cast<DWORD>(count),
                            static_cast<DWORD>(delay), flags};
    std::vector<BYTE> bytes(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

// Version 2: version 1's fields, then the input formats, the delay in time
// and the budget.
std::vector<BYTE> RecordV2(LONG count, LONG delay, DWORD flags, LONGLONG delayTime,
                           LONGLONG budget, DWORD formats = 0, DWORD size = 44,
                           DWORD version = 2) {
    std::vector<BYTE> bytes = Record(0x44525453, size, version, count, delay, flags);
    const BYTE* f = reinterpret_cast<const BYTE*>(&formats);
    bytes.insert(bytes.end(), f, f + sizeof(formats));
    const LONGLONG tail[2] = {delayTime, budget};
    const BYTE* p = reinterpret_cast<const BYTE*>(tail);
    bytes.insert(bytes.end(), p, p + sizeof(tail));
    return bytes;
}

constexpr DWORD kMagic = 0x44525453;  // "STRD"
constexpr LONGLONG kBudget = CStrandel::kDefaultMemoryBudget;


ComPtr<IStrandelFormats> Formats(IBaseFilter* filter) {
    ComPtr<IStrandelFormats> formats;
    EXPECT_EQ(filter->QueryInterface(IID_IStrandelFormats, formats.put_void()), S_OK);
    return formats;
}

DWORD FormatsNow(IBaseFilter* filter) {
    DWORD now = 0xFFFFFFFF;
    EXPECT_EQ(Formats(filter)->GetInputFormats(&now), S_OK);
    return now;
}

std::vector<BYTE> Saved(IBaseFilter* filter) {
    ComPtr<MemoryStream> stream = MemoryStream::Create();
    EXPECT_EQ(Persist(filter)->Save(stream.get(), TRUE), S_OK);
    return stream->Bytes();
}

TEST(Persistence, ASavedGraphGetsItsSettingsBackWhenTheInputConnects) {
    std::vector<BYTE> saved;
    {
        Rig rig;
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.SetQueue(4, 2), S_OK);
        ASSERT_EQ(rig.SetCopyFlags(0), S_OK);
        saved = Saved(rig.base());
    }
    EXPECT_EQ(saved, RecordV2(4, 2, 0, 0, kBudget));

    // As a graph editor loads a graph: a new filter, Load, then the pins.
    Rig rig;
    ComPtr<MemoryStream> stream = MemoryStream::Create(saved);
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 0);  // waits for the input
    EXPECT_EQ(Saved(rig.base()), saved);     // and a save in between keeps it
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 4);
    EXPECT_EQ(rig.Queue().lDelay, 2);
    EXPECT_EQ(rig.CopyFlags(), 0u);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 4);  // a line that runs
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t seed = 1; seed <= 3; ++seed) ASSERT_EQ(rig.PushFrame(seed), S_OK);
    ASSERT_EQ(rig.renderer()->ReceiveCount(), 1u);
    EXPECT_EQ(rig.renderer()->Received()[0].buffer, rig.Frame(1));
}

TEST(Persistence, ALoadWhileConnectedTakesEffectAtOnce) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ComPtr<MemoryStream> stream = MemoryStream::Create(Record(kMagic, 24, 1, 3, 1, 2));
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 3);
    EXPECT_EQ(rig.Queue().lDelay, 1);
    EXPECT_EQ(rig.CopyFlags(), 2u);
}

TEST(Persistence, IsDirtyUntilSavedAndSizeAndClassAreFixed) {
    Rig rig;
    ComPtr<IPersistStream> persist = Persist(rig.base());
    EXPECT_EQ(persist->IsDirty(), S_FALSE);  // at its defaults
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 1), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<MemoryStream> stream = MemoryStream::Create();
    ASSERT_EQ(persist->Save(stream.get(), FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);  // not cleared
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ULARGE_INTEGER max;
    ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, 44u);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Strandel);
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
}

// Records a file may hold, each refused with its own answer; the filter's
// settings, connected or not, stay as they were.
struct BadRecord {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT answer;
};

std::vector<BYTE> Cut(std::vector<BYTE> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

const BadRecord kBadRecords[] = {
    {"Empty", {}, VFW_E_FILE_TOO_SHORT},
    {"HeaderOnly", Cut(Record(kMagic, 24, 1, 3, 1, 0), 12), VFW_E_FILE_TOO_SHORT},
    {"OneByteShort", Cut(Record(kMagic, 24, 1, 3, 1, 0), 23), VFW_E_FILE_TOO_SHORT},
    {"AnotherMagic", Record(0x46464952, 24, 1, 3, 1, 0), VFW_E_INVALID_FILE_FORMAT},
    {"ALaterVersion", Record(kMagic, 24, 3, 3, 1, 0), VFW_E_INVALID_FILE_VERSION},
    {"AVersionTwoOfVersionOnesSize", Record(kMagic, 24, 2, 3, 1, 0), VFW_E_INVALID_FILE_FORMAT},
    {"AVersionTwoCutShort", Cut(RecordV2(3, 1, 0, 0, kBudget), 43), VFW_E_FILE_TOO_SHORT},
    {"ANegativeDelayInTime", RecordV2(3, 1, 0, -1, kBudget), E_INVALIDARG},
    {"ADelayInTimeOverAnHour", RecordV2(3, 1, 0, 36000000001LL, kBudget), E_INVALIDARG},
    {"ANoBudget", RecordV2(3, 1, 0, 0, 0), E_INVALIDARG},
    {"Version2ALongerRecord", RecordV2(3, 1, 0, 0, kBudget, 0, 32), VFW_E_INVALID_FILE_FORMAT},
    {"Version2AnUnknownFormat", RecordV2(3, 1, 0, 0, kBudget, 0x10), E_INVALIDARG},
    {"Version2ABadPair", RecordV2(3, 3, 0, 0, kBudget, 0), E_INVALIDARG},
    {"ALongerRecord", Record(kMagic, 28, 1, 3, 1, 0), VFW_E_INVALID_FILE_FORMAT},
    {"AShorterRecord", Record(kMagic, 20, 1, 3, 1, 0), VFW_E_INVALID_FILE_FORMAT},
    {"DelayEqualToTheCount", Record(kMagic, 24, 1, 3, 3, 0), E_INVALIDARG},
    {"ANegativeCount", Record(kMagic, 24, 1, -1, 0, 0), E_INVALIDARG},
    {"ANegativeDelay", Record(kMagic, 24, 1, 4, -2, 0), E_INVALIDARG},
};

void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

class BadRecords : public testing::TestWithParam<BadRecord> {};

TEST_P(BadRecords, AreRefusedAndChangeNothing) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        Rig rig;
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
        if (!connected) {
            ASSERT_EQ(rig.source()->Disconnect(), S_OK);
        }
        const std::vector<BYTE> before = Saved(rig.base());
        ComPtr<MemoryStream> stream = MemoryStream::Create(GetParam().bytes);
        EXPECT_EQ(Persist(rig.base())->Load(stream.get()), GetParam().answer);
        EXPECT_EQ(Saved(rig.base()), before);
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), connected ? VFW_E_ALREADY_CONNECTED : S_OK);
        EXPECT_EQ(rig.Queue().lBufferCount, 2);
        EXPECT_EQ(rig.Queue().lDelay, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Persistence, BadRecords, testing::ValuesIn(kBadRecords),
                         [](const testing::TestParamInfo<BadRecord>& info) {
                             return std::string(info.param.name);
                         });

// Version 2 carries the input formats: as bytes that mean the same to both
// modules, put in force for the next connection.
TEST(Persistence, TheInputFormatsTravelWithVersion2) {
    std::vector<BYTE> saved;
    {
        Rig rig;
        ASSERT_EQ(Formats(rig.base())->SetInputFormats(STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_RGB32),
                  S_OK);
        EXPECT_EQ(Persist(rig.base())->IsDirty(), S_OK);
        saved = Saved(rig.base());
        EXPECT_EQ(Persist(rig.base())->IsDirty(), S_FALSE);
    }
    // The formats right after version 1's fields, little-endian, whatever
    // the module's architecture.
    EXPECT_EQ(saved, RecordV2(0, 0, 1, 0, kBudget, STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_RGB32));
    ASSERT_EQ(saved.size(), 44u);
    const BYTE formatBytes[4] = {9, 0, 0, 0};
    EXPECT_TRUE(std::equal(formatBytes, formatBytes + 4, saved.begin() + 24));

    Rig rig;
    ComPtr<MemoryStream> stream = MemoryStream::Create(saved);
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);
    EXPECT_EQ(FormatsNow(rig.base()), STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_RGB32);
    EXPECT_EQ(Persist(rig.base())->IsDirty(), S_FALSE);
    ASSERT_EQ(rig.Connect(VideoType(harness::kFourccNV12, 16, 4)), S_OK);
}

// Version 1 knows nothing of the formats and leaves them alone; version 2
// cannot change them under a connection, and then changes nothing at all.
TEST(Persistence, ARecordChangesTheFormatsOnlyWhileTheInputIsFree) {
    Rig rig;
    ASSERT_EQ(Formats(rig.base())->SetInputFormats(STRANDEL_FORMAT_UYVY), S_OK);
    ComPtr<MemoryStream> v1 = MemoryStream::Create(Record(kMagic, 24, 1, 3, 1, 2));
    ASSERT_EQ(Persist(rig.base())->Load(v1.get()), S_OK);
    EXPECT_EQ(FormatsNow(rig.base()), STRANDEL_FORMAT_UYVY);
    ASSERT_EQ(rig.Connect(VideoType(harness::kFourccUYVY, 16, 4)), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 3);

    ComPtr<MemoryStream> other = MemoryStream::Create(
        RecordV2(4, 2, 0, 0, kBudget, STRANDEL_FORMAT_I420));
    EXPECT_EQ(Persist(rig.base())->Load(other.get()), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(FormatsNow(rig.base()), STRANDEL_FORMAT_UYVY);
    EXPECT_EQ(rig.Queue().lBufferCount, 3);
    EXPECT_EQ(rig.CopyFlags(), 2u);
    ComPtr<MemoryStream> same = MemoryStream::Create(
        RecordV2(4, 2, 0, 0, kBudget, STRANDEL_FORMAT_UYVY));
    ASSERT_EQ(Persist(rig.base())->Load(same.get()), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 4);
    EXPECT_EQ(rig.CopyFlags(), 0u);
}

// A delay in time and a budget come back with the graph; a version-1
// record from before they existed still loads, keeping the budget.
TEST(Persistence, ADelayInTimeAndTheBudgetComeBackAndVersionOneStillLoads) {
    std::vector<BYTE> saved;
    {
        Rig rig;
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.delay()->SetMemoryBudget(1 << 20), S_OK);
        ASSERT_EQ(rig.delay()->SetDelayTime(2000000), S_OK);
        saved = Saved(rig.base());
    }
    ASSERT_EQ(saved.size(), 44u);  // version 2: the formats, then the delay's fields
    Rig rig;
    IStrandelDelay* delay = rig.delay();
    ComPtr<MemoryStream> stream = MemoryStream::Create(saved);
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    LONGLONG time = 0, budget = 0;
    EXPECT_EQ(delay->GetDelayTime(&time), S_OK);
    EXPECT_EQ(time, 2000000);
    ASSERT_EQ(delay->GetMemoryBudget(&budget), S_OK);
    EXPECT_EQ(budget, 1 << 20);

    stream = MemoryStream::Create(Record(kMagic, 24, 1, 3, 1, 0));
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);
    EXPECT_EQ(delay->GetDelayTime(&time), S_FALSE);  // back in frames
    EXPECT_EQ(rig.Queue().lDelay, 1);
    ASSERT_EQ(delay->GetMemoryBudget(&budget), S_OK);
    EXPECT_EQ(budget, 1 << 20);
}

// A record that is well formed but cannot be had (more buffers than the
// private allocator holds) is refused when it is to take effect, as
// SetStatus would refuse it; the settings in force stay.
TEST(Persistence, SettingsThatCannotBeHadLeaveTheSettingsInForce) {
    const std::vector<BYTE> huge = Record(kMagic, 24, 1, 70000, 2, 0);
    {
        Rig rig;
        ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
        ComPtr<MemoryStream> stream = MemoryStream::Create(huge);
        EXPECT_EQ(Persist(rig.base())->Load(stream.get()), E_INVALIDARG);
        EXPECT_EQ(rig.Queue().lBufferCount, 0);
        EXPECT_EQ(rig.CopyFlags(), 1u);
    }
    Rig rig;
    ComPtr<MemoryStream> stream = MemoryStream::Create(huge);
    ASSERT_EQ(Persist(rig.base())->Load(stream.get()), S_OK);  // kept for the connection
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 0);
    EXPECT_EQ(rig.CopyFlags(), 1u);
}

}  // namespace

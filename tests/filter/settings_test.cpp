// IVLStatus: selecting items by selector and size, validation and
// rollback of the queue settings, and the private allocator's re-setup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/filter/strandel_rig.h"

namespace {

using ftest::FilterHandle;
using ftest::Rig;
using ftest::VideoType;
using harness::kFourccYUY2;

// --- GetStatus ---

struct ReadCase {
    const char* name;
    // The selector bits passed in; together with size they decide which item, if there is one,
    // GetStatus stores.
    DWORD items;
    SIZE_T size;
    // What the buffer must hold afterwards: untouched filler, the 4-byte copy flags or the 12-byte
    // queue record.
    enum { kNothing, kFlags, kRecord } stores;
};

// An item is stored only when the selector allows it and the size is exactly its own. With both
// bits set (3) the size decides: 4 gives the flags, 12 the record, 8 nothing. A selector of 0
// behaves like the queue settings one. The mismatched rows still expect S_OK, so a caller can't
// tell from the result that nothing was stored.
const ReadCase kReads[] = {
    {"QueueSettingsBySelector", STATUSITEM_QUEUESETTINGS, 12, ReadCase::kRecord},
    {"QueueSettingsBySelectorZero", 0, 12, ReadCase::kRecord},
    {"CopyFlags", STATUSITEM_COPYFLAGS, 4, ReadCase::kFlags},
    {"BothBitsWithTheFlagsSize", 3, 4, ReadCase::kFlags},
    {"BothBitsWithTheRecordSize", 3, 12, ReadCase::kRecord},
    {"CopyFlagsWithTheRecordSize", STATUSITEM_COPYFLAGS, 12, ReadCase::kNothing},
    {"QueueSettingsWithTheFlagsSize", 0, 4, ReadCase::kNothing},
    {"AnotherSize", 3, 8, ReadCase::kNothing},
    {"UnknownBitsOnly", 0x10, 12, ReadCase::kNothing},
};

class StatusReads : public testing::TestWithParam<ReadCase> {};

TEST_P(StatusReads, StoreOnlyTheItemThatSelectorAndSizeName) {
    const ReadCase& c = GetParam();
    FilterHandle filter;
    BYTE buffer[16];
    // The filler covers 16 bytes, four more than the largest item, so a write past the 12-byte
    // record shows up as well as one that should not have happened.
    std::memset(buffer, 0xAB, sizeof(buffer));
    SIZE_T size = c.size;
    ASSERT_EQ(filter.Status()->GetStatus(buffer, &size, c.items), S_OK);
    EXPECT_EQ(size, c.size);  // read, never written
    BYTE expected[16];
    std::memset(expected, 0xAB, sizeof(expected));
    if (c.stores == ReadCase::kFlags) {
        // A new filter starts with copy flags of 1.
        const DWORD flags = 1;
        std::memcpy(expected, &flags, sizeof(flags));
    } else if (c.stores == ReadCase::kRecord) {
        // The mask comes back as 3, marking both fields as filled in, while a new filter's count
        // and delay are both 0.
        const QUEUE_SETTINGS record = {3, 0, 0};
        std::memcpy(expected, &record, sizeof(record));
    }
    // Comparing the whole buffer checks the stored item and the bytes behind it at once; for
    // kNothing all 16 bytes must still be 0xAB.
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof(buffer)));
}

INSTANTIATE_TEST_SUITE_P(Settings, StatusReads, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, so a new row's name must keep to
                             // that.
                             return std::string(info.param.name);
                         });

TEST(GetStatus, NullPointersAreRefused) {
    FilterHandle filter;
    DWORD flags = 0;
    // The size matches the flags, which leaves the null pointer as the only reason for a refusal.
    SIZE_T size = 4;
    EXPECT_EQ(filter.Status()->GetStatus(nullptr, &size, STATUSITEM_COPYFLAGS), E_POINTER);
    EXPECT_EQ(filter.Status()->GetStatus(&flags, nullptr, STATUSITEM_COPYFLAGS), E_POINTER);
}

TEST(IVLStatus, ReservedIsNotImplemented) {
    FilterHandle filter;
    EXPECT_EQ(filter.Status()->Reserved(), E_NOTIMPL);
}

// --- SetStatus without a connected input ---

TEST(SetStatus, NeedsAConnectedInputEvenBeforeThePinsExist) {
    FilterHandle filter;  // no GetPin yet: no pins at all
    const DWORD flags = 0;
    EXPECT_EQ(filter.Status()->SetStatus(&flags, 4, STATUSITEM_COPYFLAGS), VFW_E_NOT_CONNECTED);
    // This pair would be accepted on a connected filter (delay 2 or less is not the issue: 1 is
    // below 2), so only the missing connection can refuse it.
    const QUEUE_SETTINGS record = {3, 2, 1};
    EXPECT_EQ(filter.Status()->SetStatus(&record, 12, 0), VFW_E_NOT_CONNECTED);
    // GetPin brings the pins into being, so the next refusal is about an input that exists but is
    // not connected.
    ASSERT_NE(filter->GetPin(0), nullptr);
    EXPECT_EQ(filter.Status()->SetStatus(&flags, 4, STATUSITEM_COPYFLAGS), VFW_E_NOT_CONNECTED);
    DWORD got = 0;
    SIZE_T size = 4;
    ASSERT_EQ(filter.Status()->GetStatus(&got, &size, STATUSITEM_COPYFLAGS), S_OK);
    EXPECT_EQ(got, 1u);  // unchanged
}

TEST(SetStatus, NullDataIsRefused) {
    Rig rig;
    // The input is connected first so that VFW_E_NOT_CONNECTED cannot be the answer in place of
    // E_POINTER.
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    EXPECT_EQ(rig.status()->SetStatus(nullptr, 4, STATUSITEM_COPYFLAGS), E_POINTER);
}

// --- copy flags ---

TEST(SetStatus, TakesAnyCopyFlagsValue) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // Each value differs from the one before it, starting from the default of 1, so a write that
    // was dropped would be noticed.
    for (DWORD flags : {0u, 2u, 3u, 0xfffffffeu}) {
        EXPECT_EQ(rig.SetCopyFlags(flags), S_OK);
        EXPECT_EQ(rig.CopyFlags(), flags);
    }
}

TEST(SetStatus, ASizeThatSelectsNothingChangesNothing) {
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // A valid record whose values differ from the defaults: had it been taken, the count would
    // read 4 and the delay 2, and had its first four bytes been taken as flags, they would read 3.
    const QUEUE_SETTINGS record = {3, 4, 2};
    EXPECT_EQ(rig.status()->SetStatus(&record, 12, STATUSITEM_COPYFLAGS), S_OK);
    EXPECT_EQ(rig.status()->SetStatus(&record, 8, 3), S_OK);
    EXPECT_EQ(rig.status()->SetStatus(&record, 4, STATUSITEM_QUEUESETTINGS), S_OK);
    EXPECT_EQ(rig.CopyFlags(), 1u);
    EXPECT_EQ(rig.Queue().lBufferCount, 0);
    EXPECT_EQ(rig.Queue().lDelay, 0);
}

// --- queue settings: validation and rollback ---

struct WriteCase {
    const char* name;
    LONG startCount, startDelay;  // set first (must be valid)
    // In dwMask, bit 0 makes the call take lBufferCount and bit 1 lDelay; a field whose bit is
    // clear is ignored.
    QUEUE_SETTINGS record;
    HRESULT expected;
    LONG count, delay;  // what GetStatus reports afterwards
};

// The mask is applied first and the resulting pair is checked as a whole: neither value may be
// negative, and the delay must be 0 or less than the count. So {1, 0, 0} fails on top of 4 and 2,
// because the kept delay of 2 no longer fits a count of 0, while {2, 99, 3} passes, because 99 is
// ignored and 3 is below 4.
const WriteCase kWrites[] = {
    {"BothFields", 0, 0, {3, 4, 2}, S_OK, 4, 2},
    {"CountOnly", 4, 2, {1, 6, 99}, S_OK, 6, 2},
    {"DelayOnly", 4, 2, {2, 99, 3}, S_OK, 4, 3},
    {"NoMaskChangesNothing", 4, 2, {0, 9, 9}, S_OK, 4, 2},
    {"UnknownMaskBitsIgnored", 0, 0, {0xfffffffc | 3, 2, 1}, S_OK, 2, 1},
    {"ZeroDelayWithAnyCount", 4, 2, {3, 7, 0}, S_OK, 7, 0},
    {"EverythingOff", 4, 2, {3, 0, 0}, S_OK, 0, 0},
    {"DelayWithoutBuffers", 0, 0, {2, 0, 1}, E_INVALIDARG, 0, 0},
    {"CountBelowTheKeptDelay", 4, 2, {1, 0, 0}, E_INVALIDARG, 4, 2},
    {"DelayAboveTheCount", 4, 2, {2, 0, 5}, E_INVALIDARG, 4, 2},
    // One buffer must stay free for the frame that arrives.
    {"DelayEqualToTheCount", 0, 0, {3, 3, 3}, E_INVALIDARG, 0, 0},
    {"DelayRaisedToTheCount", 4, 2, {2, 0, 4}, E_INVALIDARG, 4, 2},
    {"NegativeCount", 4, 2, {1, -1, 0}, E_INVALIDARG, 4, 2},
    {"NegativeDelay", 4, 2, {2, 0, -1}, E_INVALIDARG, 4, 2},
    {"NegativeBoth", 0, 0, {3, -3, -5}, E_INVALIDARG, 0, 0},
};

class QueueWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(QueueWrites, KeepAValidPairOrRestoreTheOldOne) {
    const WriteCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // The starting pair passes through the same check as the record under test, which is why each
    // row needs a valid one.
    ASSERT_EQ(rig.SetQueue(c.startCount, c.startDelay), S_OK);
    EXPECT_EQ(rig.status()->SetStatus(&c.record, sizeof(c.record), STATUSITEM_QUEUESETTINGS),
              c.expected);
    const QUEUE_SETTINGS now = rig.Queue();
    // The mask read back is 3 whatever mask was written, even 0.
    EXPECT_EQ(now.dwMask, 3u);
    EXPECT_EQ(now.lBufferCount, c.count);
    EXPECT_EQ(now.lDelay, c.delay);
}

INSTANTIATE_TEST_SUITE_P(Settings, QueueWrites, testing::ValuesIn(kWrites),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SetStatus, ReadsAnUnalignedRecord) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // One byte of offset plus the 12 of the record; raw + 1 is off a four-byte boundary whenever
    // raw starts on one.
    BYTE raw[13];
    const QUEUE_SETTINGS record = {3, 5, 2};
    std::memcpy(raw + 1, &record, sizeof(record));
    EXPECT_EQ(rig.status()->SetStatus(raw + 1, 12, 0), S_OK);
    EXPECT_EQ(rig.Queue().lBufferCount, 5);
}

// --- the private allocator's re-setup ---

TEST(SetStatus, ANewBufferCountSetsThePrivateAllocatorUp) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // Connecting with a buffer count of 0 leaves the private allocator without a size.
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 0);
    ASSERT_EQ(rig.SetQueue(4, 2), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 4);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 4);  // committed
    const QUEUE_SETTINGS now = rig.Queue();
    EXPECT_EQ(now.lBufferCount, 4);
    EXPECT_EQ(now.lDelay, 2);
}

TEST(SetStatus, ACountOfZeroDecommitsWithoutASetup) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(4, 2), S_OK);
    ASSERT_EQ(rig.SetQueue(0, 0), S_OK);
    // No free buffers here means decommitted; the size of 4 stays in the properties.
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 0);
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 4);  // as sized
}

TEST(SetStatus, ADelayAloneLeavesTheAllocatorAndTheHeldFrames) {
    Rig rig;
    // Two renderer buffers: the line holds its frames in private copies.
    harness::AllocatorKnobs two;
    two.maxBuffers = 2;
    // The limit has to be in place before Connect, where the pins agree on their allocator.
    rig.renderer()->Allocator()->SetKnobs(two);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(4, 2), S_OK);
    ASSERT_EQ(rig.Pause(), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.PushFrame(2), S_OK);
    // The count stays 4 and only the delay changes. With a delay of 2 both pushed frames are still
    // in the line, so two held and two free must add up to the same four buffers; a new setup
    // would disturb that sum.
    ASSERT_EQ(rig.SetQueue(4, 3), S_OK);
    EXPECT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 2);
}

TEST(SetStatus, AFailedSetupRestoresBothValuesAndTheirLine) {
    Rig rig;
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 2), S_OK);
    // More buffers than the private allocator will hold.
    EXPECT_EQ(rig.SetQueue(70000, 2), E_INVALIDARG);
    // 70000 with a delay of 2 satisfies the rule for pairs, so the refusal came from setting up
    // the allocator, and both old values have to be put back.
    const QUEUE_SETTINGS now = rig.Queue();
    EXPECT_EQ(now.lBufferCount, 3);
    EXPECT_EQ(now.lDelay, 2);
    // The old settings run as before: three buffers, committed, all free.
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 3);
    // Free buffers equal to the count show that the allocator was committed again, beyond the
    // numbers being restored.
    EXPECT_EQ(StrandelProbe::PrivateFreeCount(rig.filter()), 3);
}

TEST(SetStatus, WorksWithOnlyTheInputConnected) {
    Rig rig;
    // SetStatus needs the input alone, and the allocator is set up at once without waiting for an
    // output connection.
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(2, 1), S_OK);
    EXPECT_EQ(StrandelProbe::PrivateAllocatorProperties(rig.filter()).cBuffers, 2);
}

}  // namespace

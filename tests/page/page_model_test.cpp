// The property page's logic without its window: the texts it shows, how it
// reads the fields, and what its Apply writes through IVLStatus (against a
// recording stand-in here; against the real filter in property_page_test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/page_model.h"
#include "page/page_resource.h"
#include "tests/harness/media_types.h"

namespace {

using harness::kFourccYUY2;
using harness::kFourccYV12;
using page::ControlText;

// ---- formats ----

struct FormatCase {
    // Printed after a failed comparison, so a mismatch in the loop can be traced to its row.
    const char* name;
    harness::TestMediaType type;
    std::wstring text;
};

// The last two rows are derived from the same YUY2 type as the first, so only the damaged header
// separates them from a connection that can be described: a block cut to 40 bytes, or a format
// type that isn't video. The negative height, -144, marks a top-down picture and must show as 144.
// The value 3 as a FOURCC has no printable characters, so it shows as eight hex digits.
std::vector<FormatCase> FormatCases() {
    harness::VideoTypeOptions vih2;
    vih2.vih2 = true;
    const harness::TestMediaType yuy2 = harness::MakeVideoType(kFourccYUY2, 320, 240);
    return {
        {"Yuy2VideoInfo", yuy2, L"YUY2, 320 \u00D7 240, VIDEOINFOHEADER"},
        {"Yv12VideoInfo2TopDown", harness::MakeVideoType(kFourccYV12, 176, -144, vih2),
         L"YV12, 176 \u00D7 144, VIDEOINFOHEADER2"},
        {"Rgb32BottomUp", harness::MakeVideoType(harness::kFourccRGB, 64, 48),
         L"RGB32, 64 \u00D7 48, VIDEOINFOHEADER"},
        {"Nv12", harness::MakeVideoType(harness::kFourccNV12, 1920, 1080),
         L"NV12, 1920 \u00D7 1080, VIDEOINFOHEADER"},
        {"UnprintableFourcc", harness::MakeVideoType(3, 16, 2),
         L"0x00000003, 16 \u00D7 2, VIDEOINFOHEADER"},
        {"ShortBlock", harness::WithShortFormat(yuy2, 40), L"connected, without a video header"},
        {"OtherFormatType", harness::WithFormatType(yuy2, FORMAT_WaveFormatEx),
         L"connected, without a video header"},
    };
}

TEST(PageFormats, DescribeEachConnectionByItsHeader) {
    for (const FormatCase& c : FormatCases()) {
        EXPECT_EQ(page::FormatText(c.type.get()), c.text) << c.name;
    }
    // A null type stands for a pin without a connection, which is a different text from a
    // connection whose header can't be read.
    EXPECT_EQ(page::FormatText(nullptr), L"not connected");
}

// The first character sits in the lowest byte, so the hex form reads backwards: 'Y' 'U' 'Y' 0x7F
// becomes 0x7F595559. 0x7F is the first code above the printable ASCII range, so this one byte
// turns the whole text into hex. Zero also takes the hex form, not an empty text.
TEST(PageFormats, FourccIsItsCharactersOnlyWhenAllArePrintable) {
    EXPECT_EQ(page::FourccText(kFourccYV12), L"YV12");
    EXPECT_EQ(page::FourccText(harness::Fourcc('Y', 'U', 'Y', '\x7F')), L"0x7F595559");
    EXPECT_EQ(page::FourccText(0), L"0x00000000");
}

// ---- the read-only texts ----

std::wstring TextOf(const std::vector<ControlText>& texts, int id) {
    for (const ControlText& t : texts) {
        if (t.id == id) return t.text;
    }
    // A marker instead of an empty string keeps a missing control apart from one whose text is
    // empty, and it appears in the failure message.
    return L"<no such control>";
}

// The drop counters, the held count and the delivered count get different values, 2 to 9, so two
// controls that swapped their sources would fail. The output type is left unset to cover a filter
// with just its input connected.
TEST(PageTexts, EveryReadOnlyControlGetsItsValue) {
    const harness::TestMediaType in = harness::MakeVideoType(kFourccYUY2, 320, 240);
    page::FilterSnapshot s;
    s.input = in.get();
    s.pitchKnown = true;
    s.pitch = 384;
    s.height = 240;
    s.statsKnown = true;
    // Larger than 32 bits can hold, so a counter narrowed on its way to the text would show
    // another number.
    s.stats.llReceived = 1234567890123LL;
    s.stats.llDelivered = 2;
    s.stats.lHeld = 3;
    s.stats.llDroppedDelayLowered = 4;
    s.stats.llDroppedLineEmptied = 5;
    s.stats.llDroppedNoBuffer = 6;
    s.stats.llDroppedDidNotFit = 7;
    s.stats.llDroppedCopyRefused = 8;
    s.stats.llDroppedBadLength = 9;
    s.stats.cbSize = sizeof(s.stats);
    // Times are in units of 100 ns: 2000000 / 10000 gives the 200 ms expected below.
    s.stats.llHeldTime = 2000000;
    s.stats.lHeldFrames = 5;
    // The memory figures are in bytes; shifting by 20 makes them whole MiB, so the expected text
    // is exactly 12 and 512.
    s.stats.llMemoryHeld = 12LL << 20;
    s.stats.llMemoryBudget = 512LL << 20;
    s.stats.lOutputBuffers = 5;
    s.stats.llHeldInRenderer = 1200;
    s.stats.llHeldPrivately = 3;

    const std::vector<ControlText> texts = page::DescribeFilter(s);
    // The order is part of the check: the loop below compares position by position, so a new text
    // in DescribeFilter needs its id at the same place here.
    const std::vector<int> ids = {IDC_INPUT_FORMAT,          IDC_OUTPUT_FORMAT,
                                  IDC_RENDERER_PITCH,        IDC_RECEIVED,
                                  IDC_DELIVERED,             IDC_HELD,
                                  IDC_DROPPED_DELAY_LOWERED, IDC_DROPPED_LINE_EMPTIED,
                                  IDC_DROPPED_NO_BUFFER,     IDC_DROPPED_DID_NOT_FIT,
                                  IDC_DROPPED_COPY_REFUSED,  IDC_DROPPED_BAD_LENGTH,
                                  IDC_DELAY_HELD,            IDC_MEMORY,
                                  IDC_HELD_IN};
    // An assertion, not an expectation, because the loop indexes texts by the length of ids and
    // would read past the end of a shorter list.
    ASSERT_EQ(texts.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(texts[i].id, ids[i]) << "position " << i;

    EXPECT_EQ(TextOf(texts, IDC_INPUT_FORMAT), L"YUY2, 320 \u00D7 240, VIDEOINFOHEADER");
    EXPECT_EQ(TextOf(texts, IDC_OUTPUT_FORMAT), L"not connected");
    EXPECT_EQ(TextOf(texts, IDC_RENDERER_PITCH), L"384 pixels (the renderer's proposal, height 240)");
    EXPECT_EQ(TextOf(texts, IDC_RECEIVED), L"1234567890123");
    const std::vector<std::pair<int, const wchar_t*>> counts = {
        {IDC_DELIVERED, L"2"},         {IDC_HELD, L"3"},
        {IDC_DROPPED_DELAY_LOWERED, L"4"}, {IDC_DROPPED_LINE_EMPTIED, L"5"},
        {IDC_DROPPED_NO_BUFFER, L"6"}, {IDC_DROPPED_DID_NOT_FIT, L"7"},
        {IDC_DROPPED_COPY_REFUSED, L"8"}, {IDC_DROPPED_BAD_LENGTH, L"9"}};
    for (const auto& c : counts) EXPECT_EQ(TextOf(texts, c.first), c.second) << c.first;
    EXPECT_EQ(TextOf(texts, IDC_DELAY_HELD), L"200 ms, 5 frames");
    EXPECT_EQ(TextOf(texts, IDC_MEMORY), L"12 MiB held, budget 512 MiB");
    EXPECT_EQ(TextOf(texts, IDC_HELD_IN),
              L"renderer's buffers 1200, private copies 3 (5 granted)");
}

TEST(PageTexts, WhatCannotBeReadShowsAsUnknown) {
    // Without the pitchKnown and statsKnown marks, the numbers in the snapshot must not reach the
    // page, whatever they hold.
    page::FilterSnapshot s;  // no pitch, no statistics
    s.stats.llReceived = 99;  // not to be shown: GetStats failed
    const std::vector<ControlText> texts = page::DescribeFilter(s);
    EXPECT_EQ(TextOf(texts, IDC_RENDERER_PITCH), L"the output's width (no proposal from the renderer)");
    for (int id : {IDC_RECEIVED, IDC_HELD, IDC_DROPPED_COPY_REFUSED}) {
        EXPECT_EQ(TextOf(texts, id), L"\u2014") << id;
    }
}

// ---- the fields ----

TEST(PageFields, ShowTheFiltersSettings) {
    // 0x12 has the bit for pixelsOnly (0x02) set and the one for clearTimes (0x01) clear, plus
    // 0x10, which has no field in the form. The last check turns to the named flag to show the
    // other box being ticked.
    const QUEUE_SETTINGS qs = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, 4, 3};
    const page::SettingsForm form = page::FormFromSettings(qs, 0x12);
    EXPECT_EQ(form.bufferCount, L"4");
    EXPECT_EQ(form.delay, L"3");
    EXPECT_FALSE(form.clearTimes);
    EXPECT_TRUE(form.pixelsOnly);
    EXPECT_TRUE(page::FormFromSettings(qs, STRANDEL_COPY_CLEAR_TIMES).clearTimes);
}

struct ParseCase {
    const wchar_t* text;
    bool parses;
    // Compared just for rows that parse; in the failing rows it is a filler.
    LONG value;
};

// The rows pin down both ends of a 32-bit LONG and the first value beyond each. Space around the
// number and a leading sign or zeros are accepted; inner spaces, trailing characters, hex and
// fractions are not. The lowest value is written as -2147483647 - 1 because 2147483648 doesn't fit
// a LONG before the minus is applied.
const ParseCase kParseCases[] = {
    {L"0", true, 0},
    {L"  12\t", true, 12},
    {L"+7", true, 7},
    {L"007", true, 7},
    {L"-1", true, -1},
    {L"2147483647", true, 2147483647},
    {L"-2147483648", true, -2147483647 - 1},
    {L"2147483648", false, 0},
    {L"-2147483649", false, 0},
    {L"99999999999999999999999", false, 0},
    {L"", false, 0},
    {L"   ", false, 0},
    {L"-", false, 0},
    {L"1 2", false, 0},
    {L"12a", false, 0},
    {L"0x10", false, 0},
    {L"3.0", false, 0},
};

TEST(PageFields, ParseWholeNumbersWithinLongOnly) {
    for (const ParseCase& c : kParseCases) {
        // 55 is not a value of any row, so it shows whether ParseLong wrote to its output when it
        // failed.
        LONG value = 55;
        EXPECT_EQ(page::ParseLong(c.text, &value), c.parses)
            << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(value, c.parses ? c.value : 55) << "a failed parse leaves the value alone";
    }
}

// The plan starts from the flags the filter has now and replaces just the two bits the form edits.
// From 0x80000011, clearTimes off removes 0x01 and pixelsOnly on adds 0x02, while 0x80000000 and
// 0x10 stay: 0x80000012. Building the flags from the form alone would lose those two.
TEST(PageFields, PlanKeepsTheFlagBitsThePageDoesNotShow) {
    page::SettingsForm form;
    form.bufferCount = L"5";
    form.delay = L" 2 ";
    form.pixelsOnly = true;
    const page::ApplyPlan plan = page::PlanApply(form, 0x80000011u);
    ASSERT_TRUE(plan.valid);
    EXPECT_EQ(plan.queue.dwMask, QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY);
    EXPECT_EQ(plan.queue.lBufferCount, 5);
    EXPECT_EQ(plan.queue.lDelay, 2);
    EXPECT_EQ(plan.copyFlags, 0x80000012u);
}

TEST(PageFields, PlanNamesTheFieldThatDoesNotParse) {
    page::SettingsForm form;
    form.bufferCount = L"four";
    form.delay = L"1";
    page::ApplyPlan plan = page::PlanApply(form, 1);
    EXPECT_FALSE(plan.valid);
    EXPECT_EQ(plan.error, L"Not applied: the buffer count must be a whole number.");
    form.bufferCount = L"4";
    // An empty field counts as unparsed and is not read as 0, which would turn the delay off
    // without the user asking for it.
    form.delay = L"";
    plan = page::PlanApply(form, 1);
    EXPECT_FALSE(plan.valid);
    EXPECT_EQ(plan.error, L"Not applied: the delay must be a whole number.");
}

// ---- refusals ----

struct RefusalCase {
    const char* name;
    HRESULT hr;
    // The pair the user asked for; RefusalText gets it beside the HRESULT because the message
    // depends on both.
    LONG buffers, delay;
    std::wstring text;
};

// E_INVALIDARG alone doesn't say what was wrong, so the reason is worked out from the pair. A
// negative number is named first: -1 buffers with delay 0 would also fail the comparison of delay
// and count. Next comes a delay that is not below the count, and what remains, such as 100000 and
// 3, is a valid pair the filter could not set up. LargestDelay needs 2147483647 + 1 buffers, which
// overflows a LONG, so that sum has to be made in a wider type.
const RefusalCase kRefusals[] = {
    {"NotConnected", VFW_E_NOT_CONNECTED, 4, 3, L"Not applied: connect the filter's input pin first."},
    {"DelayNotBelowCount", E_INVALIDARG, 3, 3,
     L"Not applied: a delay of 3 frames needs at least 4 buffers (one stays free for the "
     L"arriving frame), or set the delay to 0."},
    {"DelayWithoutBuffers", E_INVALIDARG, 0, 1,
     L"Not applied: a delay of 1 frames needs at least 2 buffers (one stays free for the "
     L"arriving frame), or set the delay to 0."},
    {"LargestDelay", E_INVALIDARG, 5, 2147483647,
     L"Not applied: a delay of 2147483647 frames needs at least 2147483648 buffers (one stays "
     L"free for the arriving frame), or set the delay to 0."},
    {"NegativeCount", E_INVALIDARG, -1, 0,
     L"Not applied: the buffer count and the delay cannot be negative."},
    {"NegativeDelay", E_INVALIDARG, 4, -2,
     L"Not applied: the buffer count and the delay cannot be negative."},
    {"ValidPairNotSetUp", E_INVALIDARG, 100000, 3,
     L"Not applied: the filter could not set up 100000 buffers."},
    {"OtherFailure", E_FAIL, 4, 3, L"Not applied: the filter answered 0x80004005."},
};

TEST(PageRefusals, SayWhyTheFilterRefused) {
    for (const RefusalCase& c : kRefusals) {
        const QUEUE_SETTINGS asked = {QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY, c.buffers,
                                      c.delay};
        EXPECT_EQ(page::RefusalText(c.hr, asked), c.text) << c.name;
    }
}

// ---- Apply through IVLStatus ----

// Records every call; answers as told. Lives on the stack (no counting).
class RecordingStatus : public IVLStatus {
public:
    // One SetStatus call. The member that doesn't belong to the item stays zero.
    struct Write {
        DWORD item;
        QUEUE_SETTINGS queue;  // for the queue item
        DWORD flags;           // for the copy flags
    };

    DWORD flags = STRANDEL_COPY_CLEAR_TIMES;
    // The three answers are set separately so that a test can make one step of ApplyForm fail
    // while the others succeed.
    HRESULT getAnswer = S_OK;
    HRESULT queueAnswer = S_OK;
    HRESULT flagsAnswer = S_OK;
    std::vector<Write> writes;

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetStatus(void* pData, SIZE_T* pcbData, DWORD dwItems) override {
        // A failing read returns before the caller's buffer is touched.
        if (FAILED(getAnswer)) return getAnswer;
        if (dwItems == STATUSITEM_COPYFLAGS && *pcbData == sizeof(DWORD)) {
            *static_cast<DWORD*>(pData) = flags;
        }
        return S_OK;
    }
    // A write is recorded before its answer is returned, so a refused call counts too. The tests
    // rely on this: a refused queue setting leaves one write, refused flags leave two.
    STDMETHODIMP SetStatus(const void* pData, SIZE_T cbData, DWORD dwItems) override {
        Write w = {dwItems, {}, 0};
        if (dwItems == STATUSITEM_QUEUESETTINGS && cbData == sizeof(QUEUE_SETTINGS)) {
            w.queue = *static_cast<const QUEUE_SETTINGS*>(pData);
            writes.push_back(w);
            return queueAnswer;
        }
        if (dwItems == STATUSITEM_COPYFLAGS && cbData == sizeof(DWORD)) {
            w.flags = *static_cast<const DWORD*>(pData);
            writes.push_back(w);
            return flagsAnswer;
        }
        // Reached for an unexpected item and also for a known item with the wrong size. It marks
        // the running test as failed without stopping it.
        ADD_FAILURE() << "a write of an item the page does not edit";
        return E_FAIL;
    }
    STDMETHODIMP Reserved() override { return E_NOTIMPL; }
};

// Leaves the milliseconds, the budget and the input formats at their defaults, which makes
// ApplyForm use the delay in frames. Tests of the delay in time fill in those fields afterwards.
page::SettingsForm Form(const wchar_t* buffers, const wchar_t* delay, bool clear, bool pixels) {
    page::SettingsForm form;
    form.bufferCount = buffers;
    form.delay = delay;
    form.clearTimes = clear;
    form.pixelsOnly = pixels;
    return form;
}

// The filter starts with 0x101. The form clears 0x01 and sets 0x02, so 0x102 is written and the
// 0x100 bit, which the page doesn't show, survives.
TEST(PageApply, WritesTheQueueSettingsThenTheFlags) {
    RecordingStatus status;
    status.flags = 0x101;
    // A success has to clear the message of an earlier attempt, or the page would go on showing
    // it.
    std::wstring error = L"left from before";
    EXPECT_EQ(page::ApplyForm(&status, Form(L"4", L"3", false, true), &error), S_OK);
    EXPECT_EQ(error, L"");
    ASSERT_EQ(status.writes.size(), 2u);
    EXPECT_EQ(status.writes[0].item, STATUSITEM_QUEUESETTINGS);
    EXPECT_EQ(status.writes[0].queue.dwMask, QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY);
    EXPECT_EQ(status.writes[0].queue.lBufferCount, 4);
    EXPECT_EQ(status.writes[0].queue.lDelay, 3);
    EXPECT_EQ(status.writes[1].item, STATUSITEM_COPYFLAGS);
    EXPECT_EQ(status.writes[1].flags, 0x102u);
}

struct ApplyFailure {
    const char* name;
    page::SettingsForm form;
    HRESULT getAnswer, queueAnswer, flagsAnswer;
    HRESULT expected;
    size_t writes;  // how many SetStatus calls reach the filter
    std::wstring error;
};

// The rows fail one step each, and the write counts give the order: parse the form, read the
// current flags, write the queue settings, write the flags. The flags are read before the first
// write, so an unreadable value leaves the filter unchanged with 0 writes. When the last step
// fails, the queue settings are already in force, and the message has to say that half of the form
// was applied.
std::vector<ApplyFailure> ApplyFailures() {
    const page::SettingsForm good = Form(L"4", L"3", true, false);
    return {
        {"RefusedPairWritesNoFlags", Form(L"3", L"3", false, true), S_OK, E_INVALIDARG, S_OK,
         E_INVALIDARG, 1,
         L"Not applied: a delay of 3 frames needs at least 4 buffers (one stays free for the "
         L"arriving frame), or set the delay to 0."},
        {"NotConnectedWritesNoFlags", good, S_OK, VFW_E_NOT_CONNECTED, S_OK, VFW_E_NOT_CONNECTED,
         1, L"Not applied: connect the filter's input pin first."},
        {"UnparsedFormWritesNothing", Form(L"4", L"x", true, false), S_OK, S_OK, S_OK,
         E_INVALIDARG, 0, L"Not applied: the delay must be a whole number."},
        {"UnreadableFlagsWriteNothing", good, E_FAIL, S_OK, S_OK, E_FAIL, 0,
         L"Not applied: reading the copy flags failed with 0x80004005."},
        {"FlagsLostAfterTheQueue", good, S_OK, S_OK, VFW_E_NOT_CONNECTED, VFW_E_NOT_CONNECTED, 2,
         L"The delay line was applied, the copy flags not: the filter answered 0x80040209."},
    };
}

TEST(PageApply, ARefusalStopsTheWritesAndIsExplained) {
    for (const ApplyFailure& c : ApplyFailures()) {
        RecordingStatus status;
        status.getAnswer = c.getAnswer;
        status.queueAnswer = c.queueAnswer;
        status.flagsAnswer = c.flagsAnswer;
        std::wstring error;
        EXPECT_EQ(page::ApplyForm(&status, c.form, &error), c.expected) << c.name;
        EXPECT_EQ(status.writes.size(), c.writes) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// ---- Apply through IStrandelFormats ----

class RecordingFormats : public IStrandelFormats {
public:
    HRESULT answer = S_OK;
    std::vector<DWORD> writes;

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Records the call before answering, so a refused change still counts as one write.
    STDMETHODIMP SetInputFormats(DWORD formats) override {
        writes.push_back(formats);
        return answer;
    }
    STDMETHODIMP GetInputFormats(DWORD* formats) override {
        *formats = 0;
        return S_OK;
    }
};

// The unchanged row has the filter answer E_FAIL and still expects S_OK, which can only hold if
// the filter isn't called. The current formats are passed in by the caller; the value from
// GetInputFormats plays no part in the expectations.
TEST(PageFormatsApply, WritesOnlyAChangeAndExplainsARefusal) {
    struct Case {
        const char* name;
        DWORD current, wanted;
        HRESULT answer, expected;
        size_t writes;
        std::wstring error;
    };
    const Case cases[] = {
        {"Unchanged", STRANDEL_FORMAT_NV12, STRANDEL_FORMAT_NV12, E_FAIL, S_OK, 0, L""},
        {"TurnedOn", 0, STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_RGB32, S_OK, S_OK, 1, L""},
        {"WhileConnected", 0, STRANDEL_FORMAT_UYVY, VFW_E_ALREADY_CONNECTED,
         VFW_E_ALREADY_CONNECTED, 1,
         L"Not applied: the input formats change only while the input pin is not connected; "
         L"disconnect it, apply, then connect again."},
        {"OtherAnswer", 0, STRANDEL_FORMAT_I420, E_INVALIDARG, E_INVALIDARG, 1,
         L"Not applied: the filter answered 0x80070057 to the input formats."},
    };
    for (const Case& c : cases) {
        RecordingFormats formats;
        formats.answer = c.answer;
        std::wstring error = L"left from before";
        EXPECT_EQ(page::ApplyFormats(&formats, c.current, c.wanted, &error), c.expected) << c.name;
        EXPECT_EQ(formats.writes.size(), c.writes) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::wstring error;
    // The wanted formats differ from the current ones here, so this is a real change with nowhere
    // to send it.
    EXPECT_EQ(page::ApplyFormats(nullptr, 0, 1, &error), E_POINTER);
}

// Each bit is tested against those collected so far, so two boxes sharing a bit fail in the loop.
// The union afterwards catches a format without a box, or a box for a bit outside the four
// formats.
TEST(PageFields, EachFormatBoxIsOneBit) {
    DWORD all = 0;
    for (const page::FormatBox& box : page::kFormatBoxes) {
        EXPECT_EQ(all & box.bit, 0u) << box.id;
        all |= box.bit;
    }
    EXPECT_EQ(all, STRANDEL_FORMAT_NV12 | STRANDEL_FORMAT_UYVY | STRANDEL_FORMAT_I420 |
                       STRANDEL_FORMAT_RGB32);
    const QUEUE_SETTINGS qs = {3, 2, 1};
    EXPECT_EQ(page::FormFromSettings(qs, 0, page::DelayInTime(), STRANDEL_FORMAT_UYVY).inputFormats,
              STRANDEL_FORMAT_UYVY);
}

// A filter's IVLStatus that answers IStrandelDelay too, recording its writes.
class RecordingDelay : public RecordingStatus, public IStrandelDelay {
public:
    HRESULT delayAnswer = S_OK;
    HRESULT budgetAnswer = S_OK;
    std::vector<LONGLONG> delays, budgets;

    // The cast matters: the two bases are separate interfaces with their own tables of methods,
    // and the caller must get the address of the IStrandelDelay part. A plain this stored through
    // void** would point to the start of the object instead.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = riid == IID_IStrandelDelay ? static_cast<IStrandelDelay*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The counting methods are repeated because IStrandelDelay brings its own IUnknown, which the
    // overrides in RecordingStatus don't cover.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetDelayTime(LONGLONG llDelay) override {
        delays.push_back(llDelay);
        return delayAnswer;
    }
    STDMETHODIMP GetDelayTime(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMemoryBudget(LONGLONG cbBudget) override {
        budgets.push_back(cbBudget);
        return budgetAnswer;
    }
    STDMETHODIMP GetMemoryBudget(LONGLONG*) override { return E_NOTIMPL; }
};

// With the milliseconds filled in, Apply writes the budget, then the delay
// in time instead of the frame settings, then the flags; a refusal says why.
TEST(PageApply, ADelayInMillisecondsGoesInTimeAfterTheBudget) {
    // In the second row the budget of 1 MiB is accepted and recorded before the delay of 900 ms is
    // refused, so the new budget remains although the message says the delay was not applied.
    struct Case {
        const char* ms;
        const char* mib;
        HRESULT delayAnswer;
        HRESULT expected;
        std::wstring error;
    };
    const Case cases[] = {
        {"200", "64", S_OK, S_OK, L""},
        {"900", "1", STRANDEL_E_OVER_BUDGET, STRANDEL_E_OVER_BUDGET,
         L"Not applied: a delay of 900 ms needs more memory than the budget."},
        {"200", "64", VFW_E_SAMPLE_TIME_NOT_SET, VFW_E_SAMPLE_TIME_NOT_SET,
         L"Not applied: the frames carry no time stamps and their type no frame rate."},
        {"2x", "64", S_OK, E_INVALIDARG,
         L"Not applied: the delay in milliseconds must be a whole number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        RecordingDelay filter;
        filter.delayAnswer = c.delayAnswer;
        page::SettingsForm form = Form(L"4", L"3", false, true);
        // Widens the text character by character, which is enough for these ASCII strings. The
        // narrow form is used again for the trace and for the expected numbers.
        form.delayMs = std::wstring(c.ms, c.ms + std::char_traits<char>::length(c.ms));
        form.budgetMiB = std::wstring(c.mib, c.mib + std::char_traits<char>::length(c.mib));
        std::wstring error;
        EXPECT_EQ(page::ApplyForm(&filter, form, &error), c.expected);
        EXPECT_EQ(error, c.error);
        // Without this the size checks below would fail, since a form that doesn't parse sends
        // neither a budget nor a delay.
        if (c.expected == E_INVALIDARG) continue;  // not parsed: nothing written
        ASSERT_EQ(filter.budgets.size(), 1u);
        // The field is in MiB and the interface takes bytes: 64 becomes 67108864.
        EXPECT_EQ(filter.budgets[0], std::stoll(c.mib) << 20);
        ASSERT_EQ(filter.delays.size(), 1u);
        // Milliseconds become units of 100 ns, so 200 is sent as 2000000.
        EXPECT_EQ(filter.delays[0], std::stoll(c.ms) * 10000);
        // The frame settings stay as they are; only the flags follow a success.
        EXPECT_EQ(filter.writes.size(), c.expected == S_OK ? 1u : 0u);
    }
    // Empty milliseconds: the delay in frames, as before.
    RecordingDelay filter;
    std::wstring error;
    // This filter does offer IStrandelDelay, so the empty field alone decides for frames. The two
    // writes are the queue settings and the flags.
    ASSERT_EQ(page::ApplyForm(&filter, Form(L"4", L"3", false, true), &error), S_OK);
    EXPECT_TRUE(filter.delays.empty());
    EXPECT_EQ(filter.writes.size(), 2u);
    // The form shows a delay in time and the budget the filter reports.
    const QUEUE_SETTINGS qs = {3, 6, 5};
    page::DelayInTime time;
    // Marks the delay as one set in time; 2000000 units then show as 200 ms. The last check leaves
    // this argument out and expects an empty field, so that applying the form again keeps the
    // delay in frames.
    time.inTime = true;
    time.delay = 2000000;
    time.budget = 512LL << 20;
    const page::SettingsForm shown = page::FormFromSettings(qs, 0, time);
    EXPECT_EQ(shown.delayMs, L"200");
    EXPECT_EQ(shown.budgetMiB, L"512");
    EXPECT_EQ(page::FormFromSettings(qs, 0).delayMs, L"");
}

// The form itself is valid, one buffer and no delay, so the null pointer is the sole reason to
// refuse. A missing error string is refused before anything is written, as the empty record shows.
TEST(PageApply, RefusesNullArguments) {
    RecordingStatus status;
    std::wstring error;
    EXPECT_EQ(page::ApplyForm(nullptr, Form(L"1", L"0", true, false), &error), E_POINTER);
    EXPECT_EQ(page::ApplyForm(&status, Form(L"1", L"0", true, false), nullptr), E_POINTER);
    EXPECT_TRUE(status.writes.empty());
}

}  // namespace

// The page's texts and its Apply, on values only (see page_model.h).
//
// Formats are described from the connections' own media types with the
// filter's video header rule, so the page names the header the filter
// reads. Apply goes through IVLStatus::SetStatus like any application; the
// filter alone decides which pairs are valid, and the page only explains
// its answer.
#include "page/page_model.h"

#include <cstdint>

#include "base/comptr.h"
#include "filter/video_header.h"
#include "page/page_resource.h"

namespace page {
namespace {

// The universal character escapes here and below keep the text independent of the encoding the
// source file is compiled with.
const wchar_t kTimes[] = L" \u00D7 ";  // the multiplication sign between width and height
const wchar_t kUnknown[] = L"\u2014";  // an em dash where a value cannot be read

// Always eight digits, taken from the top nibble down, so leading zeros stay: 3 gives 0x00000003.
// HRESULTs are cast to DWORD before they come here, which keeps the shifts on an unsigned value.
std::wstring Hex32(DWORD value) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

// Only called for a type with a video header, so one of the two.
const wchar_t* BlockKind(const GUID& formattype) {
    return formattype == FORMAT_VideoInfo2 ? L"VIDEOINFOHEADER2" : L"VIDEOINFOHEADER";
}

// The snapshot's pitch and height are used only when pitchKnown is set; otherwise the text says
// what stands in for the pitch.
std::wstring PitchText(const FilterSnapshot& s) {
    if (!s.pitchKnown) return L"the output's width (no proposal from the renderer)";
    return std::to_wstring(s.pitch) + L" pixels (the renderer's proposal, height " +
           std::to_wstring(s.height) + L")";
}

// A known zero shows as 0, and the dash is kept for a count that could not be read, so the two
// cannot be confused.
std::wstring CountText(bool known, LONGLONG value) {
    return known ? std::to_wstring(value) : std::wstring(kUnknown);
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// True for an empty string too. PlanApply uses it to tell a field left empty, which is a choice,
// from one holding text that does not parse, which is an error.
bool IsBlank(const std::wstring& text) {
    for (wchar_t c : text) {
        if (!IsSpace(c)) return false;
    }
    return true;
}

// DirectShow times count 100 ns units, so 200 ms is 2,000,000.
constexpr LONGLONG kHundredNsPerMs = 10000;

// "200 ms, 5 frames" for the last frame out of the line.
std::wstring DelayHeldText(const FilterSnapshot& s) {
    // The filter sets cbSize to what both sides know, so a smaller value means it did not fill the
    // later fields. They are then shown as unknown rather than as whatever the record happened to
    // hold. MemoryText and HeldInText test the same.
    if (!s.statsKnown || s.stats.cbSize < sizeof(STRANDEL_STATS)) return kUnknown;
    const STRANDEL_STATS& st = s.stats;
    std::wstring text = std::to_wstring(st.llHeldTime / kHundredNsPerMs) + L" ms, " +
                        std::to_wstring(st.lHeldFrames) + L" frames";
    if (st.dwDelayMode == STRANDEL_DELAY_TIME_PENDING) text += L" (the delay in time is not in force)";
    return text;
}

// "600 KiB" below a MiB, else "12 MiB".
std::wstring BytesText(LONGLONG bytes) {
    // Both shifts round down: 614,400 bytes give 600 KiB, one byte short of a MiB gives 1023 KiB,
    // and 12.9 MiB gives 12 MiB.
    if (bytes < (LONGLONG{1} << 20)) return std::to_wstring(bytes >> 10) + L" KiB";
    return std::to_wstring(bytes >> 20) + L" MiB";
}

// "12 MiB held, budget 512 MiB".
std::wstring MemoryText(const FilterSnapshot& s) {
    if (!s.statsKnown || s.stats.cbSize < sizeof(STRANDEL_STATS)) return kUnknown;
    return BytesText(s.stats.llMemoryHeld) + L" held, budget " + BytesText(s.stats.llMemoryBudget);
}

// "renderer's buffers 1200, private copies 3 (5 granted)": the frames the
// line held each way.
std::wstring HeldInText(const FilterSnapshot& s) {
    if (!s.statsKnown || s.stats.cbSize < sizeof(STRANDEL_STATS)) return kUnknown;
    const STRANDEL_STATS& st = s.stats;
    // The first two numbers are running totals since the filter was created; the granted count is
    // the present connection's and is 0 while the output is unconnected.
    return L"renderer's buffers " + std::to_wstring(st.llHeldInRenderer) + L", private copies " +
           std::to_wstring(st.llHeldPrivately) + L" (" + std::to_wstring(st.lOutputBuffers) +
           L" granted)";
}

// The reason part of a refused delay in time or budget.
std::wstring TimeReason(HRESULT hr, const ApplyPlan& plan) {
    const std::wstring ms = std::to_wstring(plan.delayTime / kHundredNsPerMs);
    if (hr == STRANDEL_E_OVER_BUDGET) {
        return plan.inTime ? L"a delay of " + ms + L" ms needs more memory than the budget."
                           : L"the delay in time in force needs more memory than that budget.";
    }
    if (hr == VFW_E_SAMPLE_TIME_NOT_SET) {
        return L"the frames carry no time stamps and their type no frame rate.";
    }
    if (hr == E_INVALIDARG) {
        // Either setter may have answered E_INVALIDARG and the code does not say which, so with a
        // delay in the plan the text names both ranges. The filter's limit of one hour is
        // 3,600,000 ms.
        return plan.inTime ? L"the delay must be 0 to 3600000 ms, the budget above 0."
                           : L"the budget must be above 0.";
    }
    if (hr == E_OUTOFMEMORY) return L"the buffers for " + ms + L" ms cannot be had.";
    // Also reached when the interface itself could not be had, so a filter without it shows the
    // code QueryInterface returned.
    return L"the filter answered " + Hex32(static_cast<DWORD>(hr)) + L".";
}

// The budget, then the delay in time, through IStrandelDelay.
HRESULT ApplyDelayInTime(IVLStatus* status, const ApplyPlan& plan, std::wstring* error) {
    // Each step runs only if the one before succeeded, so hr ends as the first failure. The budget
    // goes first because the filter checks a delay against the budget in force: raising it from
    // 256 to 512 MiB together with a delay that needs 300 MiB works only in this order.
    ComPtr<IStrandelDelay> delay;
    HRESULT hr = status->QueryInterface(IID_IStrandelDelay, delay.put_void());
    if (SUCCEEDED(hr) && plan.setBudget) hr = delay->SetMemoryBudget(plan.budget);
    if (SUCCEEDED(hr) && plan.inTime) hr = delay->SetDelayTime(plan.delayTime);
    if (FAILED(hr)) *error = L"Not applied: " + TimeReason(hr, plan);
    return hr;
}

// The reason part of a refusal, after "Not applied: ".
std::wstring Reason(HRESULT hr, const QUEUE_SETTINGS& asked) {
    // SetStatus answers E_INVALIDARG both for an invalid pair and for buffers it could not set up.
    // The tests below check the pair again to tell these apart, so their order matters: negatives
    // first, then a delay too long for the count.
    if (hr == VFW_E_NOT_CONNECTED) return L"connect the filter's input pin first.";
    if (hr != E_INVALIDARG) return L"the filter answered " + Hex32(static_cast<DWORD>(hr)) + L".";
    if (asked.lBufferCount < 0 || asked.lDelay < 0) {
        return L"the buffer count and the delay cannot be negative.";
    }
    if (asked.lDelay > 0 && asked.lDelay >= asked.lBufferCount) {
        // Widened before adding 1, as the largest LONG delay would overflow. A delay of 4 with 4
        // buffers is reported as needing 5.
        const int64_t needed = static_cast<int64_t>(asked.lDelay) + 1;
        return L"a delay of " + std::to_wstring(asked.lDelay) + L" frames needs at least " +
               std::to_wstring(needed) +
               L" buffers (one stays free for the arriving frame), or set the delay to 0.";
    }
    // The pair is valid by now, which leaves the resizing of the private buffers as the cause.
    return L"the filter could not set up " + std::to_wstring(asked.lBufferCount) + L" buffers.";
}

}  // namespace

// The first character is the lowest byte, so 0x32595559 reads YUY2. One byte outside printable
// ASCII turns the whole value into hex, since a partly readable name would mislead: 3 gives
// 0x00000003.
std::wstring FourccText(DWORD fourcc) {
    std::wstring text;
    for (int i = 0; i < 4; ++i) {
        const DWORD c = (fourcc >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E) return Hex32(fourcc);
        text += static_cast<wchar_t>(c);
    }
    return text;
}

// Null stands for an unconnected pin. Width and height are shown without their signs, as a
// negative biHeight only tells the orientation: 640 by -480 at 32 bits BI_RGB reads RGB32, 640 ×
// 480.
std::wstring FormatText(const AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return L"not connected";
    BITMAPINFOHEADER bih;
    if (!ReadVideoHeader(mt, &bih)) return L"connected, without a video header";
    // BI_RGB names no FOURCC: the bit count says which RGB.
    const std::wstring name = bih.biCompression == 0 ? L"RGB" + std::to_wstring(bih.biBitCount)
                                                     : FourccText(bih.biCompression);
    return name + L", " + std::to_wstring(AbsoluteLong(bih.biWidth)) +
           kTimes + std::to_wstring(AbsoluteLong(bih.biHeight)) + L", " +
           BlockKind(mt->formattype);
}

// Pairs each control with its text, so the caller only has to set them. The counters are passed
// along even when the statistics are unknown; CountText then ignores the value.
std::vector<ControlText> DescribeFilter(const FilterSnapshot& s) {
    const bool k = s.statsKnown;
    const STRANDEL_STATS& st = s.stats;
    return {
        {IDC_INPUT_FORMAT, FormatText(s.input)},
        {IDC_OUTPUT_FORMAT, FormatText(s.output)},
        {IDC_RENDERER_PITCH, PitchText(s)},
        {IDC_RECEIVED, CountText(k, st.llReceived)},
        {IDC_DELIVERED, CountText(k, st.llDelivered)},
        {IDC_HELD, CountText(k, st.lHeld)},
        {IDC_DROPPED_DELAY_LOWERED, CountText(k, st.llDroppedDelayLowered)},
        {IDC_DROPPED_LINE_EMPTIED, CountText(k, st.llDroppedLineEmptied)},
        {IDC_DROPPED_NO_BUFFER, CountText(k, st.llDroppedNoBuffer)},
        {IDC_DROPPED_DID_NOT_FIT, CountText(k, st.llDroppedDidNotFit)},
        {IDC_DROPPED_COPY_REFUSED, CountText(k, st.llDroppedCopyRefused)},
        {IDC_DROPPED_BAD_LENGTH, CountText(k, st.llDroppedBadLength)},
        {IDC_DELAY_HELD, DelayHeldText(s)},
        {IDC_MEMORY, MemoryText(s)},
        {IDC_HELD_IN, HeldInText(s)},
    };
}

// Ties each control to the format bit it stands for. The array size is explicit and has to grow
// with a new row.
const FormatBox kFormatBoxes[4] = {
    {IDC_FORMAT_NV12, STRANDEL_FORMAT_NV12},
    {IDC_FORMAT_UYVY, STRANDEL_FORMAT_UYVY},
    {IDC_FORMAT_I420, STRANDEL_FORMAT_I420},
    {IDC_FORMAT_RGB32, STRANDEL_FORMAT_RGB32},
};

// Fills the form as PlanApply will read it back. delayMs is set only for a delay set in time,
// because any text there makes Apply take the time path instead of the frame settings. Times and
// budgets are cut to whole units: 333,667 shows as 33 ms.
SettingsForm FormFromSettings(const QUEUE_SETTINGS& settings, DWORD copyFlags,
                              const DelayInTime& time, DWORD inputFormats) {
    SettingsForm form;
    form.inputFormats = inputFormats;
    if (time.inTime) form.delayMs = std::to_wstring(time.delay / kHundredNsPerMs);
    if (time.budget > 0) form.budgetMiB = std::to_wstring(time.budget >> 20);
    form.bufferCount = std::to_wstring(settings.lBufferCount);
    form.delay = std::to_wstring(settings.lDelay);
    form.clearTimes = (copyFlags & STRANDEL_COPY_CLEAR_TIMES) != 0;
    form.pixelsOnly = (copyFlags & STRANDEL_COPY_PIXELS_ONLY) != 0;
    return form;
}

// Takes one optional sign and decimal digits, with spaces or tabs only around them; "- 5", "5 ms"
// and an empty text fail. *value is written only on success.
bool ParseLong(const std::wstring& text, LONG* value) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsSpace(text[i])) ++i;
    while (end > i && IsSpace(text[end - 1])) --end;
    bool negative = false;
    // The increment steps past the sign while comparing it, so a sign with no digits after it
    // fails the next test.
    if (i < end && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i == end) return false;
    int64_t magnitude = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        magnitude = magnitude * 10 + (text[i] - L'0');
        // Checked after each digit, so magnitude cannot overflow 64 bits however long the text is.
        // One above INT32_MAX is let through for the sake of -2147483648; the test after the loop
        // refuses it when positive.
        if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX) return false;
    *value = static_cast<LONG>(result);
    return true;
}

// Turns the form into values without touching the filter, stopping at the first field that does
// not parse. It checks only that the numbers are numbers; ranges are left to the filter. Both
// frame fields must parse even when a delay in milliseconds will be used instead.
ApplyPlan PlanApply(const SettingsForm& form, DWORD currentFlags) {
    ApplyPlan plan;
    if (!ParseLong(form.bufferCount, &plan.queue.lBufferCount)) {
        plan.error = L"Not applied: the buffer count must be a whole number.";
        return plan;
    }
    if (!ParseLong(form.delay, &plan.queue.lDelay)) {
        plan.error = L"Not applied: the delay must be a whole number.";
        return plan;
    }
    plan.queue.dwMask = QUEUESETTINGS_BUFFERCOUNT | QUEUESETTINGS_DELAY;
    LONG number = 0;
    if (!IsBlank(form.delayMs)) {
        if (!ParseLong(form.delayMs, &number)) {
            plan.error = L"Not applied: the delay in milliseconds must be a whole number.";
            return plan;
        }
        plan.inTime = true;
        // Widened to 64 bits first: 3,600,000 ms times 10,000 is far beyond a LONG. The budget
        // below needs the same.
        plan.delayTime = LONGLONG{number} * kHundredNsPerMs;
    }
    if (!IsBlank(form.budgetMiB)) {
        if (!ParseLong(form.budgetMiB, &number)) {
            plan.error = L"Not applied: the budget must be a whole number of MiB.";
            return plan;
        }
        plan.setBudget = true;
        plan.budget = LONGLONG{number} * (LONGLONG{1} << 20);
    }
    // Only the two bits the form shows are replaced; others the filter holds are written back
    // unchanged. With current flags 0x11, clear times off and pixels only on, the result is 0x12.
    const DWORD ours = STRANDEL_COPY_CLEAR_TIMES | STRANDEL_COPY_PIXELS_ONLY;
    plan.copyFlags = (currentFlags & ~ours) | (form.clearTimes ? STRANDEL_COPY_CLEAR_TIMES : 0) |
                     (form.pixelsOnly ? STRANDEL_COPY_PIXELS_ONLY : 0);
    plan.valid = true;
    return plan;
}

std::wstring RefusalText(HRESULT hr, const QUEUE_SETTINGS& asked) {
    return L"Not applied: " + Reason(hr, asked);
}

// Reads the copy flags, plans, then writes the delay and last the copy flags. The form is parsed
// in full before the first write, so a mistyped field changes nothing in the filter. *error is
// empty after success and holds the text to show after a refusal; with a null argument it is left
// alone.
HRESULT ApplyForm(IVLStatus* status, const SettingsForm& form, std::wstring* error) {
    if (status == nullptr || error == nullptr) return E_POINTER;
    DWORD flags = 0;
    // The filter copies an item only when the size matches exactly, so this must be the flags' own
    // 4 bytes.
    SIZE_T size = sizeof(flags);
    HRESULT hr = status->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS);
    if (FAILED(hr)) {
        *error = L"Not applied: reading the copy flags failed with " +
                 Hex32(static_cast<DWORD>(hr)) + L".";
        return hr;
    }
    const ApplyPlan plan = PlanApply(form, flags);
    if (!plan.valid) {
        *error = plan.error;
        return E_INVALIDARG;
    }
    hr = plan.inTime || plan.setBudget ? ApplyDelayInTime(status, plan, error) : S_OK;
    if (FAILED(hr)) return hr;
    // Setting the delay in frames replaces one set in time, so the queue settings are written only
    // when no time was given; otherwise they would undo the delay just applied.
    if (!plan.inTime) {
        hr = status->SetStatus(&plan.queue, sizeof(plan.queue), STATUSITEM_QUEUESETTINGS);
        if (FAILED(hr)) {
            *error = RefusalText(hr, plan.queue);
            return hr;
        }
    }
    hr = status->SetStatus(&plan.copyFlags, sizeof(plan.copyFlags), STATUSITEM_COPYFLAGS);
    if (FAILED(hr)) {
        // Only a disconnection between the two writes gets here.
        *error = L"The delay line was applied, the copy flags not: the filter answered " +
                 Hex32(static_cast<DWORD>(hr)) + L".";
        return hr;
    }
    error->clear();
    return S_OK;
}

// Separate from ApplyForm because the formats go through another interface and have the opposite
// condition: they change only while the input is unconnected, whereas SetStatus needs it
// connected.
HRESULT ApplyFormats(IStrandelFormats* formats, DWORD current, DWORD wanted,
                     std::wstring* error) {
    if (formats == nullptr || error == nullptr) return E_POINTER;
    error->clear();
    // With nothing to change the filter is not called, so an Apply for other settings on a
    // connected filter raises no complaint about formats.
    if (wanted == current) return S_OK;
    const HRESULT hr = formats->SetInputFormats(wanted);
    if (SUCCEEDED(hr)) return S_OK;
    if (hr == VFW_E_ALREADY_CONNECTED) {
        *error = L"Not applied: the input formats change only while the input pin is not "
                 L"connected; disconnect it, apply, then connect again.";
    } else {
        *error = L"Not applied: the filter answered " + Hex32(static_cast<DWORD>(hr)) +
                 L" to the input formats.";
    }
    return hr;
}

}  // namespace page

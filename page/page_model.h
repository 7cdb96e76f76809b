// The property page's logic apart from any window: the texts it shows for
// what the filter reports, the settings form it edits, what Apply writes and
// the words for a refusal.
//
// The window code (page_window.cpp) only moves these texts in and out of
// controls; everything here builds and is unit-tested on the host too.
// Plain functions on values, no state: the page calls them on its one
// thread.
#pragma once

#include <string>
#include <vector>

#include "base/platform.h"
#include "include/strandel.h"

namespace page {

// What the page read from the filter at one refresh.
struct FilterSnapshot {
    const AM_MEDIA_TYPE* input = nullptr;   // the input connection's type; null: not connected
    const AM_MEDIA_TYPE* output = nullptr;  // the output connection's type; null: not connected
    bool pitchKnown = false;                // IStrandel::GetRendererFrameSize succeeded
    LONG pitch = 0;                         // ... with this pitch (pixels)
    LONG height = 0;                        // ... and this height
    bool statsKnown = false;                // IStrandelStats::GetStats succeeded
    STRANDEL_STATS stats = {};              // ... with this record
};

// One read-only control's text.
struct ControlText {
    int id;  // an IDC_* of page_resource.h
    std::wstring text;
};

// The texts of every read-only control (formats, pitch, statistics), in
// dialog order.
std::vector<ControlText> DescribeFilter(const FilterSnapshot& snapshot);

// "YUY2, 320 × 240, VIDEOINFOHEADER" (the header's FOURCC, |width| and
// |height|, the block's kind); "not connected" for null.
std::wstring FormatText(const AM_MEDIA_TYPE* mt);
// "YUY2" for four printable characters, else "0x00000003".
std::wstring FourccText(DWORD fourcc);

// The fields Apply reads, as the person typed them.
struct SettingsForm {
    std::wstring bufferCount;
    std::wstring delay;
    std::wstring delayMs;    // empty: the delay is in frames
    std::wstring budgetMiB;  // empty: the budget stays
    bool clearTimes = false;  // STRANDEL_COPY_CLEAR_TIMES
    bool pixelsOnly = false;  // STRANDEL_COPY_PIXELS_ONLY
    DWORD inputFormats = 0;   // STRANDEL_FORMAT_* bits, one check box each
};

// The delay in time and the budget, as IStrandelDelay reads them.
struct DelayInTime {
    bool inTime = false;   // GetDelayTime answered S_OK
    LONGLONG delay = 0;    // 100 ns
    LONGLONG budget = 0;   // bytes; 0: unknown
};

// The form showing the filter's current settings.
SettingsForm FormFromSettings(const QUEUE_SETTINGS& settings, DWORD copyFlags,
                              const DelayInTime& time = DelayInTime(),
                              DWORD inputFormats = 0);

// The input formats' check boxes: control and bit, in dialog order.
struct FormatBox {
    int id;     // an IDC_FORMAT_* of page_resource.h
    DWORD bit;  // its STRANDEL_FORMAT_* bit
};
extern const FormatBox kFormatBoxes[4];

// Writes the input formats when they differ from `current`. S_OK with
// *error cleared, or the filter's refusal with *error set to its reason
// (e.g. "Not applied: the input formats change only while the input pin is
// not connected ...").
HRESULT ApplyFormats(IStrandelFormats* formats, DWORD current, DWORD wanted,
                     std::wstring* error);

// A whole number with an optional sign, spaces around it allowed, within
// LONG. Negative values parse: the filter, not the page, refuses them.
bool ParseLong(const std::wstring& text, LONG* value);

// What one Apply writes, or why it cannot write anything.
struct ApplyPlan {
    bool valid = false;
    std::wstring error;       // when not valid: the text the page shows
    QUEUE_SETTINGS queue = {};  // both fields, as the form says
    DWORD copyFlags = 0;      // the form's two bits, the filter's other bits kept
    bool inTime = false;      // write delayTime, not queue
    LONGLONG delayTime = 0;   // 100 ns
    bool setBudget = false;   // write budget first
    LONGLONG budget = 0;      // bytes
};
// currentFlags: the filter's copy flags now, whose other bits stay.
ApplyPlan PlanApply(const SettingsForm& form, DWORD currentFlags);

// The text shown when SetStatus answers hr to `asked`, e.g. "Not applied:
// a delay of 3 frames needs at least 4 buffers ...".
std::wstring RefusalText(HRESULT hr, const QUEUE_SETTINGS& asked);

// Apply through the filter's public path: reads the copy flags, writes the
// budget and then the delay in time when the form has them (through the
// filter's IStrandelDelay), else the queue settings, then (only when those
// were taken) the copy flags. S_OK
// with *error cleared, or the failure with *error set: a refused pair or a
// form that does not parse writes nothing.
HRESULT ApplyForm(IVLStatus* status, const SettingsForm& form, std::wstring* error);

}  // namespace page

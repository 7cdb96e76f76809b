// The diagnostic trace: one line through OutputDebugStringA for each refusal
// (a type not taken, a proposal refused, a setting or record refused, a
// format change not followed) and for the first frame lost to each cause, so
// that a field report can say why a graph would not build or a frame did not
// come out.
//
// Off by default. It is switched on for the process by either of:
//   - the environment variable STRANDEL_TRACE set to anything but "0";
//   - the DWORD value Trace, not 0, under HKEY_CURRENT_USER\Software\Strandel.
// Both are read once, at the first trace point a process reaches. Under Wine
// the lines show with WINEDEBUG=+debugstr; on Windows in a debugger or
// DebugView.
//
// Free when off: STRANDEL_TRACE tests one relaxed atomic and evaluates its
// arguments (the media type descriptions among them) only when tracing is
// on. Every trace point is on a path that refuses or loses something, never
// on a frame that goes through.
#pragma once

#include <atomic>
#include <string>

#include "base/platform.h"

namespace strandel_trace {

// -1 not yet decided, 0 off, 1 on. Read by On(); written by Decide().
extern std::atomic<int> g_state;

// Reads the switches and records the answer. Any thread; racing callers
// agree, as they read the same switches.
bool Decide();

inline bool On() {
    const int state = g_state.load(std::memory_order_relaxed);
    return state < 0 ? Decide() : state != 0;
}

// Writes one line: "strandel: <what>@<object> <call>: <reason>". The reason
// is printf-formatted; the line is cut at 1,000 characters.
void Line(const char* what, const void* object, const char* call, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// A media type in a few words: major type, subtype FOURCC, format type and,
// for a video header, its width x height, bit count, compression, image size
// and source rectangle. "(null)" for a null pointer.
std::string Describe(const AM_MEDIA_TYPE* pmt);

// Tests: forget the decision, so the next trace point reads the switches again.
void ResetForTesting();

}  // namespace strandel_trace

// STRANDEL_TRACE(what, object, call, format, ...): one line when the trace
// is on; nothing at all evaluated when it is off.
#define STRANDEL_TRACE(...)                                          \
    do {                                                             \
        if (strandel_trace::On()) strandel_trace::Line(__VA_ARGS__); \
    } while (0)

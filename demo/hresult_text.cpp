/*
 * Builds one line of text for an HRESULT. The code in hex comes first, then a constant table is
 * searched for the whole value, and a hit supplies a symbolic name and a meaning. A miss falls
 * through to the operating system's own message, trimmed so that it can stand inside a line, and
 * if that is empty too the text says the error is unknown. No state is kept between calls.
 */
#include "demo/hresult_text.h"

#include <cstdio>

#include "include/strandel.h"

namespace demo {
namespace {

struct Known {
    HRESULT hr;
    const char* name;
    const char* meaning;
};

// Searched from the top, so if one code had two entries the first would win. Success codes such as
// S_FALSE and VFW_S_NO_MORE_ITEMS belong here too, because the lookup compares values and does not
// test for failure.
constexpr Known kKnown[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success, with a negative answer"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument or setting is outside what is accepted"},
    {E_POINTER, "E_POINTER", "a required pointer is null"},
    {E_UNEXPECTED, "E_UNEXPECTED", "called in a state that does not allow it"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object does not have that interface"},
    {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG",
     "class not registered (register strandel.ax with regsvr32)"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED", "COM is not initialised on this thread"},
    {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED", "the pin is not connected"},
    {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED", "the pin is already connected"},
    {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED", "the media type is not accepted"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES",
     "the pins have no media type in common"},
    {VFW_E_CANNOT_CONNECT, "VFW_E_CANNOT_CONNECT", "no way to connect the pins was found"},
    {VFW_E_CANNOT_RENDER, "VFW_E_CANNOT_RENDER",
     "no way to render the stream was found (video renderers need an X server)"},
    {VFW_E_UNKNOWN_FILE_TYPE, "VFW_E_UNKNOWN_FILE_TYPE", "the file's type is not known"},
    {VFW_E_INVALID_FILE_FORMAT, "VFW_E_INVALID_FILE_FORMAT", "the file is not in its format"},
    {VFW_E_UNSUPPORTED_STREAM, "VFW_E_UNSUPPORTED_STREAM", "the file's stream is not supported"},
    {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED", "the filter must be stopped first"},
    {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE", "not possible in the filter's current state"},
    {VFW_E_NOT_COMMITTED, "VFW_E_NOT_COMMITTED", "the allocator has no buffers committed"},
    {STRANDEL_E_OVER_BUDGET, "STRANDEL_E_OVER_BUDGET",
     "the delay's buffers would take more than the memory budget"},
    {VFW_E_SAMPLE_TIME_NOT_SET, "VFW_E_SAMPLE_TIME_NOT_SET",
     "the frames carry no time stamps and the type no frame rate"},
    {VFW_E_ALREADY_COMMITTED, "VFW_E_ALREADY_COMMITTED", "the allocator is already committed"},
    {VFW_E_SIZENOTSET, "VFW_E_SIZENOTSET", "the allocator's buffer size is not set"},
    {VFW_E_BADALIGN, "VFW_E_BADALIGN", "the buffer alignment is not a power of two"},
    {VFW_E_NO_ALLOCATOR, "VFW_E_NO_ALLOCATOR", "the pin has no allocator"},
    {VFW_E_RUNTIME_ERROR, "VFW_E_RUNTIME_ERROR", "a run-time error occurred"},
    {VFW_E_TIMEOUT, "VFW_E_TIMEOUT", "timed out"},
    {VFW_S_STATE_INTERMEDIATE, "VFW_S_STATE_INTERMEDIATE", "the state change is not complete yet"},
    {VFW_S_NO_MORE_ITEMS, "VFW_S_NO_MORE_ITEMS", "no more items"},
};

std::string SystemMessage(HRESULT hr) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the address of text cast to LPSTR.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed to fill them.
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message;
    if (n != 0 && text) {
        message.assign(text, n);
        // System messages tend to end in a full stop and a line break: "Access is denied.\r\n"
        // becomes "Access is denied". The empty() test keeps back() from being called on a message
        // that was trimmed away entirely.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    // The system took the buffer from the local heap, so LocalFree gives it back; message holds
    // its own copy by now.
    if (text) LocalFree(text);
    return message;
}

}  // namespace

std::string HresultText(HRESULT hr) {
    // Room for "0x", eight hex digits and the terminator, 11 bytes in all.
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    for (const Known& k : kKnown) {
        if (k.hr == hr) return std::string(code) + " " + k.name + ": " + k.meaning;
    }
    const std::string system = SystemMessage(hr);
    return std::string(code) + (system.empty() ? ": unknown error" : ": " + system);
}

}  // namespace demo

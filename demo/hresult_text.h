// HRESULTs in words, for messages a person reads.
#pragma once

#include <string>

#include "base/platform.h"

namespace demo {

// "0x80070057 E_INVALIDARG: an argument or setting is outside what is
// accepted". Known DirectShow and COM codes come from a small table; any
// other code gets the system's message (FormatMessage), if it has one.
std::string HresultText(HRESULT hr);

}  // namespace demo

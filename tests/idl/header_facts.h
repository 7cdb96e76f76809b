// What a header says about Strandel's declarations, as comparable facts:
// identifier values, constants, record layouts and field types, and each
// method's vtable slot (C layout) or member type (C++ layout) with its
// calling convention. facts_of_header.cpp collects them, once per header
// and layout; idl_header_test.cpp compares the two headers.
#pragma once

#include <string>
#include <vector>

namespace idltest {

struct Fact {
    std::string what;   // e.g. "IVLStatus.GetStatus", "sizeof QUEUE_SETTINGS"
    std::string value;  // e.g. "slot 3: long int (*)(IVLStatus*, ...) stdcall"
};
using Facts = std::vector<Fact>;

Facts PublicHeaderCLayout();    // include/strandel.h, CINTERFACE
Facts PublicHeaderCppLayout();  // include/strandel.h
Facts IdlHeaderCLayout();       // widl's header from include/strandel.idl, CINTERFACE
Facts IdlHeaderCppLayout();     // the same, C++

}  // namespace idltest

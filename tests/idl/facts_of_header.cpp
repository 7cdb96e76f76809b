// Collects the facts of one header in one layout (see header_facts.h). The
// build compiles this file four times: STRANDEL_FACTS_OF_IDL picks widl's
// header or include/strandel.h, STRANDEL_FACTS_C_LAYOUT the C layout, and
// STRANDEL_FACTS_FUNCTION names what it defines.
#ifdef STRANDEL_FACTS_C_LAYOUT
#  define CINTERFACE
#endif
// Everything either header includes, first: after it, the redefinition of
// DEFINE_GUID below is not undone by the SDK's guiddef.h.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <rpc.h>
#include <rpcndr.h>
#include <strmif.h>
#include <unknwn.h>

// Each identifier as a constant of this file alone: the two headers' values
// are compared, not one shared definition.
#undef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

#ifdef STRANDEL_FACTS_OF_IDL
#  include "strandel_idl.h"
#else
#  include "include/strandel.h"
#endif

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tests/idl/declarations.h"
#include "tests/idl/header_facts.h"

#ifndef STRANDEL_FACTS_FUNCTION
#error "the build names the function"
#endif

namespace idltest {
namespace {

// The compiler's spelling of T (typedefs resolved to what they stand for,
// __stdcall shown on x86), from the name of this function's instance.
template <typename T>
const char* PrettyName() {
    return __PRETTY_FUNCTION__;
}

template <typename T>
std::string TypeName() {
    const std::string pretty = PrettyName<T>();
    const size_t start = pretty.find("T = ");
    const size_t end = pretty.rfind(']');
    if (start == std::string::npos || end == std::string::npos || end < start) return pretty;
    return pretty.substr(start + 4, end - start - 4);
}

// Whether a method's type has COM's calling convention: on x86 __stdcall is
// part of the type; on x64 there is one convention and every method has it.
template <typename T>
struct Convention {
    static constexpr const char* name = "not stdcall";
};
template <typename R, typename... A>
struct Convention<R(STDMETHODCALLTYPE*)(A...)> {
    static constexpr const char* name = "stdcall";
};
template <typename R, typename C, typename... A>
struct Convention<R (STDMETHODCALLTYPE C::*)(A...)> {
    static constexpr const char* name = "stdcall";
};

std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// A C++ interface: IUnknown its one base, a vtable pointer its only member.
template <typename I>
std::string CppShape() {
    return std::string(std::is_base_of<IUnknown, I>::value ? "on IUnknown" : "not on IUnknown") +
           ", " + std::to_string(sizeof(I)) + " bytes";
}

template <typename T>
std::string SlotFact(size_t offset) {
    return "slot " + std::to_string(offset / sizeof(void*)) + ": " + TypeName<T>() + ", " +
           Convention<T>::name;
}

Facts Collect() {
    Facts facts;
#define IDENTIFIER(name) facts.push_back({#name, GuidText(name)});
    STRANDEL_IDENTIFIERS(IDENTIFIER)
#undef IDENTIFIER
#define CONSTANT(name) facts.push_back({#name, std::to_string(static_cast<unsigned long>(name))});
    STRANDEL_CONSTANTS(CONSTANT)
#undef CONSTANT
#define RECORD(T) facts.push_back({"sizeof " #T, std::to_string(sizeof(T))});
    STRANDEL_RECORDS(RECORD)
#undef RECORD
#define FIELD(T, m)   \
    facts.push_back( \
        {#T "." #m, "at " + std::to_string(offsetof(T, m)) + ": " + TypeName<decltype(T::m)>()});
    STRANDEL_FIELDS(FIELD)
#undef FIELD

#ifdef STRANDEL_FACTS_C_LAYOUT
#define METHOD(I, m) \
    facts.push_back({#I "." #m, SlotFact<decltype(I##Vtbl::m)>(offsetof(I##Vtbl, m))});
#define INTERFACE_SLOTS(I, iid)                                                        \
    facts.push_back({"slots of " #I, std::to_string(sizeof(I##Vtbl) / sizeof(void*))}); \
    STRANDEL_IUNKNOWN_METHODS(METHOD, I)
    STRANDEL_INTERFACES(INTERFACE_SLOTS)
#undef INTERFACE_SLOTS
    STRANDEL_METHODS(METHOD)
#undef METHOD
#else
    // IUnknown's methods are the SDK's in both headers.
#define INTERFACE_SHAPE(I, iid) facts.push_back({"shape of " #I, CppShape<I>()});
    STRANDEL_INTERFACES(INTERFACE_SHAPE)
#undef INTERFACE_SHAPE
#define METHOD(I, m) \
    facts.push_back(  \
        {#I "::" #m, TypeName<decltype(&I::m)>() + ", " + Convention<decltype(&I::m)>::name});
    STRANDEL_METHODS(METHOD)
#undef METHOD
#endif
    return facts;
}

}  // namespace

Facts STRANDEL_FACTS_FUNCTION() { return Collect(); }

}  // namespace idltest

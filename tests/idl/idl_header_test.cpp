// The header widl makes from include/strandel.idl says what
// include/strandel.h says: identifiers and their values, constants, record
// layouts and field types, methods in vtable order with their parameter
// types and calling convention, in C and in C++. Built for x86 too, where a
// method without __stdcall differs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/idl/header_facts.h"

namespace idltest {
namespace {

std::map<std::string, std::string> ByName(const Facts& facts) {
    std::map<std::string, std::string> byName;
    for (const Fact& f : facts) byName[f.what] = f.value;
    return byName;
}

// Every fact either header states that the other does not state alike.
std::string Differences(const Facts& publicHeader, const Facts& idlHeader) {
    const auto ours = ByName(publicHeader), widls = ByName(idlHeader);
    std::ostringstream out;
    for (const auto& [what, value] : ours) {
        const auto other = widls.find(what);
        if (other == widls.end()) {
            out << what << ": only strandel.h: " << value << "\n";
        } else if (other->second != value) {
            out << what << ":\n  strandel.h:   " << value << "\n  strandel.idl: " << other->second
                << "\n";
        }
    }
    for (const auto& [what, value] : widls) {
        if (!ours.count(what)) out << what << ": only strandel.idl: " << value << "\n";
    }
    return out.str();
}

struct Layout {
    const char* name;
    Facts (*publicHeader)();
    Facts (*idlHeader)();
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name << " layout"; }

class BothHeaders : public ::testing::TestWithParam<Layout> {};

TEST_P(BothHeaders, StateTheSameDeclarations) {
    const Facts ours = GetParam().publicHeader();
    ASSERT_FALSE(ours.empty());
    const std::string differences = Differences(ours, GetParam().idlHeader());
    EXPECT_TRUE(differences.empty()) << differences;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BothHeaders,
                         ::testing::Values(Layout{"C", PublicHeaderCLayout, IdlHeaderCLayout},
                                           Layout{"Cpp", PublicHeaderCppLayout,
                                                  IdlHeaderCppLayout}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lists in declarations.h hold every method of each interface in slot
// order (the type library test relies on it): in the C layout, an
// interface's methods come out as slots 0, 1, 2... and their number is the
// vtable's.
TEST(DeclarationLists, HoldEveryMethodInSlotOrder) {
    std::map<std::string, int> listed;  // interface -> methods seen so far
    std::map<std::string, std::string> slotCounts;
    for (const Fact& f : PublicHeaderCLayout()) {
        if (f.what.rfind("slots of ", 0) == 0) {
            slotCounts[f.what.substr(9)] = f.value;
            continue;
        }
        if (f.value.rfind("slot ", 0) != 0) continue;
        const std::string iface = f.what.substr(0, f.what.find('.'));
        const int slot = std::stoi(f.value.substr(5));
        EXPECT_EQ(slot, listed[iface]++) << f.what;
    }
    ASSERT_FALSE(slotCounts.empty());
    for (const auto& [iface, count] : slotCounts) {
        EXPECT_EQ(std::to_string(listed[iface]), count) << iface;
    }
}

}  // namespace
}  // namespace idltest

// GUID comparison, DEFINE_GUID's define-or-declare behaviour, and the text
// form StringFromGUID2 writes into registry keys.
#include <cstring>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "base/platform.h"
#include "tests/compat/define_guid_test_ids.h"  // declares only: no INITGUID here

namespace {

// Checks GUID equality through the operators and the IsEqual helpers, the linkage of a DEFINE_GUID
// constant, and the conversion of GUIDs to text. The constant kSample feeds both the comparison
// and the text tests: its last eight bytes print in array order, so the expected string can be
// read off the initializer. The tests share no mutable state and can run in any order.
const GUID kSample = {0xCA96B3CB, 0xBADB, 0x4FA2, {0xB6, 0x90, 0xE2, 0x4B, 0xE5, 0x86, 0x5C, 0x3F}};

// ---- Comparison ---------------------------------------------------------------

TEST(GuidCompare, EqualOnlyWhenEveryFieldMatches) {
    EXPECT_TRUE(kSample == kSample);
    EXPECT_TRUE(IsEqualGUID(kSample, kSample));
    EXPECT_TRUE(IsEqualIID(IID_IPin, IID_IPin));
    // Differ in each part in turn: Data1, Data2, Data3, first and last byte.
    GUID g = kSample;
    // Each change starts from a fresh copy of kSample, so exactly one bit differs; without the
    // reset an earlier difference would hide a field that is not compared.
    g.Data1 ^= 1;
    EXPECT_TRUE(g != kSample);
    g = kSample;
    // Flips the top bit of the field: 0xBADB becomes 0x3ADB.
    g.Data2 ^= 0x8000;
    EXPECT_FALSE(IsEqualGUID(g, kSample));
    g = kSample;
    g.Data3 ^= 1;
    EXPECT_FALSE(InlineIsEqualGUID(g, kSample));
    g = kSample;
    g.Data4[0] ^= 1;
    EXPECT_FALSE(g == kSample);
    g = kSample;
    // The last of the 16 bytes goes from 0x3F to 0xBF, which catches a comparison that stops
    // short.
    g.Data4[7] ^= 0x80;
    EXPECT_FALSE(g == kSample);
}

TEST(GuidCompare, DistinctInterfaceIdsDiffer) {
    EXPECT_FALSE(IsEqualIID(IID_IPin, IID_IMemInputPin));
    // IID_IUnknown begins with eight zero bytes, so only Data4 tells it from GUID_NULL.
    EXPECT_FALSE(IsEqualIID(IID_IUnknown, GUID_NULL));
    EXPECT_FALSE(IsEqualGUID(FORMAT_VideoInfo, FORMAT_VideoInfo2));
}

// ---- DEFINE_GUID --------------------------------------------------------------

TEST(DefineGuid, DeclaringUnitSeesTheOneDefinition) {
    const GUID expected = {0x6D0F1A3E, 0x2B7C, 0x4E59, {0x9A, 0x84, 0x3C, 0x1D, 0x5E, 0x7F, 0x9B, 0x20}};
    EXPECT_TRUE(CLSID_CompatDefineGuidTest == expected);
    // Both defining units and this declaring one name the same object.
    EXPECT_EQ(DefineGuidSeenByA(), &CLSID_CompatDefineGuidTest);
    // Addresses are compared, not contents: two separate copies with equal bytes would pass the
    // check on the value and fail here.
    EXPECT_EQ(DefineGuidSeenByB(), &CLSID_CompatDefineGuidTest);
}

// ---- StringFromGUID2 / StringFromCLSID ----------------------------------------

TEST(StringFromGuid2, WritesBracedUpperCaseFormAndCountsTheTerminator) {
    WCHAR buf[64];
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters; the terminator makes 39.
    ASSERT_EQ(StringFromGUID2(kSample, buf, 64), 39);
    EXPECT_EQ(std::wstring(buf), L"{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}");
}

TEST(StringFromGuid2, PadsEveryFieldWithLeadingZeros) {
    const GUID small = {0x1, 0x2, 0x3, {0, 1, 2, 3, 4, 5, 6, 0xA}};
    WCHAR buf[39];
    ASSERT_EQ(StringFromGUID2(small, buf, 39), 39);
    EXPECT_EQ(std::wstring(buf), L"{00000001-0002-0003-0001-02030405060A}");
    ASSERT_EQ(StringFromGUID2(GUID_NULL, buf, 39), 39);
    EXPECT_EQ(std::wstring(buf), L"{00000000-0000-0000-0000-000000000000}");
}

TEST(StringFromGuid2, ExactBufferIsEnough) {
    WCHAR buf[40];
    // A marker one element past the 39 the call is told about.
    buf[39] = L'#';
    ASSERT_EQ(StringFromGUID2(FORMAT_VideoInfo, buf, 39), 39);
    EXPECT_EQ(std::wstring(buf), L"{05589F80-C356-11CE-BF01-00AA0055595A}");
    EXPECT_EQ(buf[39], L'#');  // nothing written past the count
}

TEST(StringFromGuid2, TooSmallBufferFailsWithZero) {
    // 38 is the boundary case: the text would fit but its terminator would not.
    for (int cch : {0, 1, 38}) {
        WCHAR buf[39];
        EXPECT_EQ(StringFromGUID2(kSample, buf, cch), 0) << cch;
    }
}

TEST(StringFromClsid, ReturnsTaskMemoryHoldingTheSameText) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"{CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}");
    // The caller owns the string, and it must go back to the COM task allocator, not to free or
    // delete.
    CoTaskMemFree(text);
}

}  // namespace

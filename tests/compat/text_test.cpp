// MultiByteToWideChar as module registration uses it (ASCII paths and
// names): the counting and buffer rules, in both configurations.
#include <string>

#include <gtest/gtest.h>

#include "base/platform.h"

namespace {

TEST(MultiByteToWideChar, TerminatedInputCountsTheTerminator) {
    WCHAR out[16];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "quartz", -1, nullptr, 0), 7);  // size query
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "quartz", -1, out, 16), 7);
    EXPECT_EQ(std::wstring(out), L"quartz");
}

TEST(MultiByteToWideChar, CountedInputAddsNoTerminator) {
    WCHAR out[8];
    for (WCHAR& c : out) c = L'#';
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", 3, out, 8), 3);
    EXPECT_EQ(std::wstring(out, 3), L"abc");
    EXPECT_EQ(out[3], L'#');
}

TEST(MultiByteToWideChar, TooSmallBufferFailsWithInsufficientBuffer) {
    WCHAR out[4];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "too long", -1, out, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MultiByteToWideChar, Utf8CodePageDecodesMultiByteSequences) {
    WCHAR out[8];
    // "é€" : two and three byte sequences.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9\xE2\x82\xAC", -1, out, 8), 3);
    EXPECT_EQ(out[0], static_cast<WCHAR>(0x00E9));
    EXPECT_EQ(out[1], static_cast<WCHAR>(0x20AC));
    EXPECT_EQ(out[2], L'\0');
}

}  // namespace

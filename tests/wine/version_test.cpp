// strandel.ax's version resource, read back as installers and Explorer read
// it: the build's one version number, the product's names, and the
// architecture of the process that can load it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "tests/wine/regsvr32.h"

#ifndef STRANDEL_AX_UNIX_PATH
#error "the build passes the module's path and version"
#endif

namespace {

std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = WinePathOf(STRANDEL_AX_UNIX_PATH);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
    }

    // The block at `subBlock`, or null when the resource has none.
    const void* Query(const std::wstring& subBlock, UINT* length) {
        void* value = nullptr;
        *length = 0;
        if (!VerQueryValueW(data_.data(), subBlock.c_str(), &value, length)) return nullptr;
        return value;
    }

    std::vector<BYTE> data_;
};

TEST_F(VersionResource, FixedPartHoldsTheBuildsVersionForADll) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD ms = MAKELONG(STRANDEL_VERSION_MINOR, STRANDEL_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, STRANDEL_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

TEST_F(VersionResource, StringsNameTheProductFileVersionAndArchitecture) {
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);  // U.S. English
    EXPECT_EQ(translation[1], 1200);    // Unicode

    const std::wstring version = Widen(STRANDEL_VERSION);
    // The module is built for the process that loads it, so the process
    // says which architecture the description must name.
    const std::wstring arch = sizeof(void*) == 8 ? L"x64" : L"x86";
    const struct {
        const wchar_t* name;
        std::wstring expected;
    } strings[] = {
        {L"ProductName", L"Strandel"},
        {L"FileDescription", L"Strandel DirectShow video filter (" + arch + L")"},
        {L"OriginalFilename", L"strandel.ax"},
        {L"InternalName", L"strandel"},
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"OLESelfRegister", L""},
    };
    for (const auto& s : strings) {
        const auto* text = static_cast<const wchar_t*>(
            Query(std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name, &length));
        ASSERT_NE(text, nullptr) << "no " << testing::PrintToString(std::wstring(s.name));
        EXPECT_EQ(std::wstring(text), s.expected);
    }
}

}  // namespace

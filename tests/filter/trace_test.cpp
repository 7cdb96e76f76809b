// The diagnostic trace: silent unless switched on, then one line at each
// refusal and at the first frame lost to each cause.
//
// The host build reads the lines back through compat's capture. Under Wine
// the same refusals run in TraceRefusals.*, and ctest reads the lines from
// Wine's +debugstr channel (tests/filter/CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "filter/trace.h"
#include "filter/video_header.h"
#include "tests/filter/strandel_rig.h"
#include "tests/harness/media_types.h"

#ifndef _WIN32
#  include <cstdlib>

#  include "compat/testing.h"
#endif

namespace {

using ftest::Rig;
using ftest::VideoType;

constexpr DWORD kFourccRGB24 = 0;  // BI_RGB: a compression the input refuses

// One of each kind of refusal, and two frames lost to the same cause.
void Refuse() {
    Rig rig;
    harness::VideoTypeOptions rgb24;
    rgb24.bitCount = 24;  // BI_RGB's default here is 32 bits, which can be turned on
    EXPECT_NE(rig.ConnectInput(harness::MakeVideoType(kFourccRGB24, 16, 4, rgb24)), S_OK);
    ASSERT_EQ(rig.Connect(VideoType(kFourccYUY2, 16, 4)), S_OK);
    // A proposal for another picture.
    const harness::TestMediaType other = harness::MakeVideoType(kFourccYUY2, 32, 8);
    EXPECT_EQ(rig.renderer()->AnnounceFormat(other.get()), S_FALSE);
    EXPECT_EQ(rig.SetQueue(2, 5), E_INVALIDARG);
    // A pitch too wide for the renderer's buffers: each frame is lost.
    ASSERT_EQ(rig.Pause(), S_OK);
    const harness::TestMediaType wide = harness::MakeVideoType(kFourccYUY2, 4096, 4);
    ASSERT_EQ(rig.renderer()->AnnounceFormat(wide.get()), S_OK);
    ASSERT_EQ(rig.PushFrame(1), S_OK);
    ASSERT_EQ(rig.PushFrame(2), S_OK);
    EXPECT_EQ(ftest::Stats(rig).llDroppedDidNotFit, 2);
}

// Run under Wine by the trace's ctest cases, which read Wine's output.
TEST(TraceRefusals, EachKind) { Refuse(); }

#ifndef _WIN32

// Counts the lines of `text` that contain `part`.
int LinesWith(const std::string& text, const std::string& part) {
    int n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
        start = end + 1;
    }
    return n;
}

class Trace : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("STRANDEL_TRACE");
        strandel_trace::ResetForTesting();
        compat_testing::CaptureDebugOutput();
        compat_testing::TakeDebugOutput();
    }
    void TearDown() override {
        unsetenv("STRANDEL_TRACE");
        SetRegistryValue(nullptr);
        strandel_trace::ResetForTesting();
        compat_testing::CaptureDebugOutput(/*stop=*/true);
    }
    // Writes HKCU\Software\Strandel\Trace, or removes the key for null.
    static void SetRegistryValue(const DWORD* value) {
        if (value == nullptr) {
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Strandel");  // absent is fine
            return;
        }
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Strandel", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, L"Trace", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(value), sizeof(*value)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(Trace, SilentByDefault) {
    Refuse();
    EXPECT_EQ(compat_testing::TakeDebugOutput(), "");
    EXPECT_FALSE(strandel_trace::On());
}

TEST_F(Trace, EachRefusalAndTheFirstDropOfACauseSpeak) {
    setenv("STRANDEL_TRACE", "1", 1);
    Refuse();
    const std::string out = compat_testing::TakeDebugOutput();
    // Each names the object, the call and the reason with the types.
    EXPECT_EQ(LinesWith(out, "CheckInputType: refused (compression neither YUY2 nor YV12): "
                             "video"),
              1)
        << out;
    EXPECT_EQ(LinesWith(out, "output pin@"), 1) << out;
    EXPECT_EQ(LinesWith(out, "QueryAccept: refused, not a layout of the picture delivered: "
                             "video YUY2 VIDEOINFOHEADER 32x8 16bpp YUY2"),
              1)
        << out;
    EXPECT_EQ(LinesWith(out, "SetStatus: refused: delay 5 with 2 buffers"), 1) << out;
    // Two frames did not fit; the first is traced.
    EXPECT_EQ(LinesWith(out, "first frame lost: too large for the buffer"), 1) << out;
    EXPECT_EQ(LinesWith(out, "strandel: "), LinesWith(out, "")) << "one prefix a line: " << out;
}

// The delay line says where it holds frames when that changes, and why,
// once a change: not for every frame.
TEST_F(Trace, TheLineSaysWhenItFallsBackToPrivateCopies) {
    setenv("STRANDEL_TRACE", "1", 1);
    Rig rig;
    ASSERT_EQ(rig.ConnectInput(VideoType(kFourccYUY2, 16, 4)), S_OK);
    ASSERT_EQ(rig.SetQueue(3, 2), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);  // 4 renderer buffers asked, and granted
    ASSERT_EQ(rig.Pause(), S_OK);
    for (uint32_t i = 1; i <= 4; ++i) ASSERT_EQ(rig.PushFrame(i), S_OK);
    harness::AllocatorKnobs knobs = rig.renderer()->Allocator()->Knobs();
    knobs.getBuffer = harness::Fault{VFW_E_TIMEOUT, true};
    rig.renderer()->Allocator()->SetKnobs(knobs);
    for (uint32_t i = 5; i <= 8; ++i) ASSERT_EQ(rig.PushFrame(i), S_OK);
    const std::string out = compat_testing::TakeDebugOutput();
    EXPECT_EQ(LinesWith(out, "holds frames in the renderer's buffers"), 2) << out;
    EXPECT_EQ(LinesWith(out, "holds frames in private copies: the renderer had no free buffer"), 1)
        << out;
}

TEST_F(Trace, SwitchedByTheEnvironmentOrTheRegistry) {
    struct Case {
        const char* environment;  // null: unset
        const DWORD* registry;    // null: no key
        bool on;
    };
    const DWORD one = 1;
    const DWORD zero = 0;
    const Case cases[] = {
        {"1", nullptr, true},   {"yes", nullptr, true}, {"0", nullptr, false},
        {"", nullptr, false},   {nullptr, &one, true},  {nullptr, &zero, false},
        {"0", &one, true},      {"a-long-value", nullptr, true},
    };
    for (const Case& c : cases) {
        if (c.environment != nullptr) {
            setenv("STRANDEL_TRACE", c.environment, 1);
        } else {
            unsetenv("STRANDEL_TRACE");
        }
        SetRegistryValue(c.registry);
        strandel_trace::ResetForTesting();
        EXPECT_EQ(strandel_trace::On(), c.on)
            << (c.environment ? c.environment : "(unset)") << " / "
            << (c.registry ? static_cast<long>(*c.registry) : -1L);
    }
}

TEST_F(Trace, ALongReasonIsCutToOneLine) {
    setenv("STRANDEL_TRACE", "1", 1);
    const std::string reason(5000, 'x');
    STRANDEL_TRACE("filter", this, "Test", "%s", reason.c_str());
    const std::string out = compat_testing::TakeDebugOutput();
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(Trace, ArgumentsAreNotEvaluatedWhenOff) {
    int evaluated = 0;
    auto count = [&evaluated] { return ++evaluated; };
    STRANDEL_TRACE("filter", this, "Test", "%d", count());
    EXPECT_EQ(evaluated, 0);
}

#endif  // !_WIN32

}  // namespace

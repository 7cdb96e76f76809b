// The demo's pattern source, then Strandel straight before the Enhanced
// Video Renderer, where the system has one, under the tree's X server
// (without one, Wine's renderer faults while it is created): a stream of
// each format the renderer takes goes through to the end with every frame
// delivered; a format it refuses is skipped with its answer. Wine 8 has
// the renderer, refuses every YUV format under Xvfb, and faults in its own
// code (a copy in ucrtbase, called by Wine's renderer, not by this module)
// on the first RGB32 frame and when such a graph is released, so RGB32 is
// not run under Wine.
#include <gtest/gtest.h>

#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {  // the rig of tests/e2e, whose names it uses
namespace {

const GUID kClsidEnhancedVideoRenderer = {
    0xfa10746c, 0x9b63, 0x4b6c, {0xbc, 0x49, 0xfc, 0x30, 0x0e, 0xa5, 0xf2, 0x56}};

constexpr LONG kFrames = 8;

struct EvrCase {
    DWORD fourcc;
    DWORD formats;      // STRANDEL_FORMAT_* the filter has on
    bool faultsInWine;  // Wine's renderer crashes on it: not run there
};

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string CaseName(const ::testing::TestParamInfo<EvrCase>& info) {
    return testfilters::FourccName(info.param.fourcc);
}

const EvrCase kAllCases[] = {
    {testfilters::kFourccNV12, STRANDEL_FORMAT_NV12, false},
    {testfilters::kFourccYUY2, 0, false},
    {testfilters::kFourccYV12, 0, false},
    {testfilters::kFourccUYVY, STRANDEL_FORMAT_UYVY, false},
    {testfilters::kFourccI420, STRANDEL_FORMAT_I420, false},
    {testfilters::kCompressionRGB32, STRANDEL_FORMAT_RGB32, true},
};

std::vector<EvrCase> Cases() {
    std::vector<EvrCase> cases;
    for (const EvrCase& c : kAllCases) {
        if (!(c.faultsInWine && UnderWine())) cases.push_back(c);
    }
    return cases;
}

class IntoEvr : public GraphTest, public ::testing::WithParamInterface<EvrCase> {};

TEST_P(IntoEvr, DeliversEveryFrame) {
    const EvrCase& c = GetParam();
    RigConfig rc;
    rc.source.geometry = {c.fourcc, 176, 144};
    rc.source.frameCount = kFrames;
    rc.source.frameDuration = 400000;
    rc.inputFormats = c.formats;
    rc.downstream = Downstream::kRenderer;
    rc.renderer = &kClsidEnhancedVideoRenderer;
    ASSERT_NO_FATAL_FAILURE(rig.Build(rc));
    if (rig.RendererConnection() == REGDB_E_CLASSNOTREG) {
        GTEST_SKIP() << "this system has no Enhanced Video Renderer";
    }
    if (rig.RendererConnection() == VFW_E_TYPE_NOT_ACCEPTED ||
        rig.RendererConnection() == VFW_E_NO_ACCEPTABLE_TYPES) {
        GTEST_SKIP() << "this system's Enhanced Video Renderer refuses the type (0x" << std::hex
                     << rig.RendererConnection() << ")";
    }
    ASSERT_EQ(S_OK, rig.RendererConnection());

    ASSERT_NO_FATAL_FAILURE(RunToCompletion(rig));
    ComPtr<IStrandelStats> stats;
    ASSERT_EQ(S_OK, rig.StrandelFilter()->QueryInterface(IID_IStrandelStats, stats.put_void()));
    STRANDEL_STATS s = {};
    s.cbSize = sizeof(s);
    ASSERT_EQ(S_OK, stats->GetStats(&s));
    EXPECT_EQ(kFrames, s.llReceived);
    EXPECT_EQ(kFrames, s.llDelivered);
}

INSTANTIATE_TEST_SUITE_P(Formats, IntoEvr, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace e2e

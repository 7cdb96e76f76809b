// Strandel between Wine's AVI Splitter and Wine's Sample Grabber and Null
// Renderer, playing test files of every format at sizes from 160x120 to
// 1920x1080, joined with Connect and with ConnectDirect, at delay 0 and 3:
// every frame of the file arrives once, in order, byte for byte at the
// connection's layout, the filter counts what it did, and afterwards every
// buffer is back (the module unloads).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/graphs/file_graph.h"

namespace graphs {
namespace {

struct PlaybackCase {
    DWORD fourcc;
    DWORD formats;  // STRANDEL_FORMAT_* the filter has on
    LONG width, height;
    LONG frames;
    Join join;
    LONG delay;  // with 4 buffers when above 0
};

testfiles::AviClip ClipOf(const PlaybackCase& c) {
    return {{c.fourcc, c.width, c.height}, 25, c.frames};
}

std::string CaseName(const ::testing::TestParamInfo<PlaybackCase>& info) {
    const PlaybackCase& c = info.param;
    return std::string(testfilters::FourccName(c.fourcc)) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "_" + JoinName(c.join) + "_delay" + std::to_string(c.delay);
}

std::vector<PlaybackCase> AllCases() {
    struct Size {
        LONG width, height, frames;
    };
    // Few frames at the large sizes keep each run to a fraction of a second.
    const Size sizes[] = {{160, 120, 12}, {320, 240, 12}, {720, 576, 8}, {1920, 1080, 5}};
    std::vector<PlaybackCase> cases;
    for (DWORD fourcc : {testfilters::kFourccYUY2, testfilters::kFourccYV12}) {
        for (const Size& s : sizes) {
            for (Join join : {Join::kConnect, Join::kConnectDirect}) {
                for (LONG delay : {0, 3}) {
                    cases.push_back({fourcc, 0, s.width, s.height, s.frames, join, delay});
                }
            }
        }
    }
    // The formats a filter takes once turned on, in the files Wine's
    // splitter plays (see WineSplitterOffers below for the others).
    const struct {
        DWORD fourcc, bit;
    } optional[] = {{testfilters::kFourccNV12, STRANDEL_FORMAT_NV12},
                    {testfilters::kFourccUYVY, STRANDEL_FORMAT_UYVY},
                    {testfilters::kFourccI420, STRANDEL_FORMAT_I420},
                    {testfilters::kCompressionRGB32, STRANDEL_FORMAT_RGB32}};
    for (const auto& f : optional) {
        for (const Size& s : {sizes[0], sizes[2]}) {
            for (Join join : {Join::kConnect, Join::kConnectDirect}) {
                for (LONG delay : {0, 3}) {
                    cases.push_back({f.fourcc, f.bit, s.width, s.height, s.frames, join, delay});
                }
            }
        }
    }
    return cases;
}

class FilePlayback : public FileGraphTest, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(FilePlayback, EveryFrameOfTheFileArrivesIntactInOrder) {
    const PlaybackCase c = GetParam();
    const testfiles::AviClip clip = ClipOf(c);
    ASSERT_NO_FATAL_FAILURE(file.Open(TestFile(clip)));
    if (c.formats != 0) {
        const std::vector<std::string> offered = file.SplitterOffers();
        std::string list;
        for (const std::string& o : offered) list += " " + o;
        const std::string name = testfilters::FourccName(c.fourcc);
        if (std::find(offered.begin(), offered.end(), name) == offered.end()) {
            GTEST_SKIP() << "Wine's AVI Splitter offers" << (list.empty() ? " no type" : list)
                         << " for this " << name
                         << " file, not " << name;
        }
    }
    ASSERT_NO_FATAL_FAILURE(file.AddStrandel(c.join, c.formats));
    if (c.delay > 0) {
        ASSERT_NO_FATAL_FAILURE(file.SetQueue(4, c.delay));
    }
    ASSERT_NO_FATAL_FAILURE(file.AddGrabberAndNull(c.join, clip));
    ASSERT_NO_FATAL_FAILURE(file.RunToCompletion());

    // All of them, the ones held at the end of the stream too.
    const auto frames = file.Grabbed()->Records();
    EXPECT_EQ(e2e::Range(0, c.frames - 1), GrabbedNumbers(*file.Grabbed()));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].ok) << "delivery " << i << " (frame "
                                          << frames[i].number
                                          << "): " << frames[i].problem;
    }

    const STRANDEL_STATS stats = file.Stats();
    EXPECT_EQ(c.frames, stats.llReceived);
    EXPECT_EQ(static_cast<LONGLONG>(frames.size()), stats.llDelivered)
        << "the filter's count of deliveries is not what arrived";
    EXPECT_EQ(0, stats.llDroppedDidNotFit) << "frames did not fit the renderer's buffers";
    EXPECT_EQ(0, stats.llDroppedCopyRefused);
    EXPECT_EQ(0, stats.llDroppedNoBuffer);
    EXPECT_EQ(0, stats.llDroppedDelayLowered);
    EXPECT_EQ(c.width, stats.lOutputWidth);
    EXPECT_EQ(c.height, stats.lOutputHeight);
    // The delay set before the output connected: Wine's renderer was asked
    // for D + 2 buffers, and the line held each frame once in them.
    if (c.delay > 0) {
        EXPECT_EQ(c.delay + 2, stats.lOutputBuffers);
        EXPECT_EQ(c.frames, stats.llHeldInRenderer + stats.llHeldPrivately);
        EXPECT_EQ(c.frames, stats.llHeldInRenderer) << stats.llHeldPrivately << " in private copies";
    } else {
        EXPECT_EQ(0, stats.llHeldInRenderer + stats.llHeldPrivately);
        EXPECT_EQ(STRANDEL_LINE_DIRECT, stats.dwLineMode);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FilePlayback, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace graphs

// The test files the graph tests play: read back with a RIFF walker of the
// test's own, they must have the structure a splitter needs (headers that
// agree with the clip, one '00dc' chunk per frame, an index that points at
// each of them) and every frame must be the pattern frame of its number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testfilters/avi_writer.h"
#include "testfilters/test_files.h"

namespace {

using testfilters::BitCount;
using testfilters::CheckFrame;
using testfilters::FrameBytes;
using testfilters::Geometry;
using testfilters::kFourccYUY2;
using testfilters::kFourccYV12;

using testfiles::AviClip;
using testfiles::ReadWhole;
using testfiles::TempPath;

// RIFF numbers are little-endian, so the value is built from the lowest byte up: bytes 10 00 00 00
// give 0x10. Each byte is widened to unsigned before its shift, because a BYTE would promote to
// int and a top byte of 0x80 or more would reach the sign bit. The caller must make sure that at +
// 3 lies inside f.
uint32_t U32(const std::vector<BYTE>& f, size_t at) {
    return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
           static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// Takes exactly four characters, a padding space included, so the file type compares equal to "AVI
// " and not to "AVI".
std::string Id(const std::vector<BYTE>& f, size_t at) {
    return std::string(reinterpret_cast<const char*>(&f[at]), 4);
}

// Chunks of one level: id (a list's id is its type, "LIST:movi") -> offset
// of the chunk's data and its size; repeated ids in order.
struct Chunk {
    std::string id;
    size_t data;
    uint32_t size;
};

// Lists the chunks between begin and end without going into lists; to walk a list's content, a
// caller starts 4 bytes into its data, past the list type. Fewer than 8 leftover bytes cannot hold
// a chunk header and end the walk. A chunk that claims more than its parent holds records a
// failure and stops the walk, and the chunks before it are still returned.
std::vector<Chunk> Walk(const std::vector<BYTE>& f, size_t begin, size_t end) {
    std::vector<Chunk> chunks;
    size_t at = begin;
    while (at + 8 <= end) {
        Chunk c{Id(f, at), at + 8, U32(f, at + 4)};
        if (c.data + c.size > end) {
            ADD_FAILURE() << "chunk " << c.id << " at " << at << " runs past its parent";
            break;
        }
        if (c.id == "LIST") {
            c.id += ":" + Id(f, c.data);
        }
        chunks.push_back(c);
        // Chunks start at even offsets, and the pad byte is not counted in the size: with data at
        // 20, a size of 5 and a size of 6 both put the next header at 26.
        at = c.data + c.size + (c.size & 1);
    }
    return chunks;
}

// The pointer goes into the caller's vector, which must stay alive and unchanged while it is used.
// The first of several equal ids wins; nullptr means there is none.
const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id) {
    for (const Chunk& c : chunks) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

class WrittenFile : public ::testing::TestWithParam<AviClip> {
protected:
    // Each test writes its file anew and holds a copy in memory. A fatal failure here skips the
    // test body, but GoogleTest still runs TearDown, so a file already written is removed.
    void SetUp() override {
        path = TempPath("strandel-avi-writer-" + testfiles::ClipName(GetParam()) + ".avi");
        std::string error;
        ASSERT_TRUE(testfiles::WriteTestAvi(path, GetParam(), &error)) << error;
        file = ReadWhole(path);
        ASSERT_FALSE(file.empty()) << "cannot read " << path;
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::string path;
    std::vector<BYTE> file;
};

TEST_P(WrittenFile, HasTheHeadersItsClipSays) {
    const AviClip& clip = GetParam();
    const Geometry& g = clip.geometry;
    const size_t frameBytes = FrameBytes(g, g.width);
    EXPECT_EQ(testfiles::AviFileBytes(clip), file.size());
    ASSERT_EQ("RIFF", Id(file, 0));
    EXPECT_EQ(file.size() - 8, U32(file, 4));
    ASSERT_EQ("AVI ", Id(file, 8));

    const auto top = Walk(file, 12, file.size());
    const Chunk* hdrl = Find(top, "LIST:hdrl");
    ASSERT_NE(nullptr, hdrl);
    const auto headers = Walk(file, hdrl->data + 4, hdrl->data + hdrl->size);
    const Chunk* avih = Find(headers, "avih");
    ASSERT_NE(nullptr, avih);
    ASSERT_EQ(56u, avih->size);
    EXPECT_EQ(static_cast<uint32_t>(1000000 / clip.fps), U32(file, avih->data));
    EXPECT_EQ(0x10u, U32(file, avih->data + 12) & 0x10) << "AVIF_HASINDEX";
    EXPECT_EQ(static_cast<uint32_t>(clip.frames), U32(file, avih->data + 16));
    EXPECT_EQ(1u, U32(file, avih->data + 24)) << "streams";
    EXPECT_EQ(static_cast<uint32_t>(g.width), U32(file, avih->data + 32));
    EXPECT_EQ(static_cast<uint32_t>(g.height), U32(file, avih->data + 36));

    const Chunk* strl = Find(headers, "LIST:strl");
    ASSERT_NE(nullptr, strl);
    const auto stream = Walk(file, strl->data + 4, strl->data + strl->size);
    const Chunk* strh = Find(stream, "strh");
    const Chunk* strf = Find(stream, "strf");
    ASSERT_TRUE(strh && strf);
    EXPECT_EQ("vids", Id(file, strh->data));
    EXPECT_EQ(1u, U32(file, strh->data + 20)) << "dwScale";
    EXPECT_EQ(static_cast<uint32_t>(clip.fps), U32(file, strh->data + 24)) << "dwRate";
    EXPECT_EQ(static_cast<uint32_t>(clip.frames), U32(file, strh->data + 32)) << "dwLength";
    ASSERT_EQ(40u, strf->size);
    EXPECT_EQ(40u, U32(file, strf->data));
    EXPECT_EQ(static_cast<uint32_t>(g.width), U32(file, strf->data + 4));
    EXPECT_EQ(static_cast<uint32_t>(g.height), U32(file, strf->data + 8));
    EXPECT_EQ(static_cast<uint32_t>(BitCount(g.fourcc)) << 16 | 1u, U32(file, strf->data + 12))
        << "planes and bit count";
    EXPECT_EQ(g.fourcc, U32(file, strf->data + 16));
    EXPECT_EQ(frameBytes, U32(file, strf->data + 20));

    const Chunk* info = Find(top, "LIST:INFO");
    ASSERT_NE(nullptr, info);
    const auto tags = Walk(file, info->data + 4, info->data + info->size);
    const Chunk* software = Find(tags, "ISFT");
    ASSERT_NE(nullptr, software);
    EXPECT_EQ("Strandel test pattern",
              std::string(reinterpret_cast<const char*>(&file[software->data])));
}

TEST_P(WrittenFile, ReadsBackAsATestFileOfItsClip) {
    testfiles::AviClip read;
    ASSERT_TRUE(testfiles::ReadTestAvi(path, &read));
    // AviClip has no equality operator, so the names stand in for it: they carry the format, size,
    // rate and frame count.
    EXPECT_EQ(testfiles::ClipName(GetParam()), testfiles::ClipName(read));
}

TEST_P(WrittenFile, IsNoTestFileOnceChanged) {
    struct Change {
        const char* what;
        size_t at;       // a byte to change, or
        size_t keep;     // the length to cut the file to (0: not cut)
    };
    const Change changes[] = {
        {"another frame count", 48, 0},
        {"another frame rate", 132, 0},
        {"another software", 232, 0},
        {"cut short", 0, file.size() - 1},
    };
    for (const Change& c : changes) {
        std::vector<BYTE> changed = file;
        if (c.keep != 0) {
            changed.resize(c.keep);
        } else {
            changed[c.at] ^= 0x01;
        }
        const std::string other = path + ".changed";
        ASSERT_TRUE(testfiles::WriteWhole(other, changed)) << other;
        testfiles::AviClip read;
        EXPECT_FALSE(testfiles::ReadTestAvi(other, &read)) << c.what;
        std::remove(other.c_str());
    }
    testfiles::AviClip read;
    EXPECT_FALSE(testfiles::ReadTestAvi(path + ".missing", &read)) << "a file that is not there";
}

TEST_P(WrittenFile, IndexPointsAtEveryFrameAndEachIsItsPatternFrame) {
    const AviClip& clip = GetParam();
    const Geometry& g = clip.geometry;
    const size_t frameBytes = FrameBytes(g, g.width);
    const auto top = Walk(file, 12, file.size());
    const Chunk* movi = Find(top, "LIST:movi");
    const Chunk* idx1 = Find(top, "idx1");
    ASSERT_TRUE(movi && idx1);
    const auto frames = Walk(file, movi->data + 4, movi->data + movi->size);
    ASSERT_EQ(static_cast<size_t>(clip.frames), frames.size());
    ASSERT_EQ(16u * clip.frames, idx1->size);

    std::vector<BYTE> scratch;
    for (LONG n = 0; n < clip.frames; ++n) {
        const size_t entry = idx1->data + 16 * static_cast<size_t>(n);
        EXPECT_EQ("00dc", Id(file, entry));
        EXPECT_EQ(0x10u, U32(file, entry + 4)) << "AVIIF_KEYFRAME";
        // Offsets count from the 'movi' list type, where the walk began.
        const size_t chunk = movi->data + U32(file, entry + 8);
        ASSERT_EQ(frames[n].data - 8, chunk) << "index entry " << n;
        EXPECT_EQ("00dc", frames[n].id);
        ASSERT_EQ(frameBytes, frames[n].size);
        EXPECT_EQ(frameBytes, U32(file, entry + 12));
        const auto check = CheckFrame(g, &file[frames[n].data], frameBytes, g.width,
                                            testfiles::FrameDuration(clip), false, &scratch);
        EXPECT_TRUE(check.ok()) << "frame " << n << ": " << check.problem;
        EXPECT_EQ(n, check.number);
    }
}

// GoogleTest takes only letters, digits and underscores in a parameter name, so
// "yuy2-160x120-25fps-3f" becomes "yuy2_160x120_25fps_3f". Names must also be unique, so no two
// clips in the list may be equal.
std::string CaseName(const ::testing::TestParamInfo<AviClip>& info) {
    std::string name = testfiles::ClipName(info.param);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WrittenFile,
    ::testing::Values(AviClip{{kFourccYUY2, 160, 120}, 25, 3},
                      AviClip{{kFourccYV12, 176, 144}, 30, 4},
                      AviClip{{kFourccYV12, 1920, 1080}, 25, 2},
                      AviClip{{kFourccYUY2, 1920, 1080}, 50, 2}),
    CaseName);

TEST(AviWriter, RefusesWhatItCannotWrite) {
    struct Bad {
        const char* what;
        AviClip clip;
    };
    const Bad cases[] = {
        {"odd width", {{kFourccYUY2, 161, 120}, 25, 3}},
        {"not YUY2 or YV12", {{0x34363248 /* H264 */, 160, 120}, 25, 3}},
        {"no frames", {{kFourccYUY2, 160, 120}, 25, 0}},
        {"no frame rate", {{kFourccYUY2, 160, 120}, 0, 3}},
        {"over 2 GiB", {{kFourccYUY2, 4096, 4096}, 25, 100}},
    };
    for (const Bad& c : cases) {
        const std::string path = TempPath("strandel-avi-writer-bad.avi");
        std::string error;
        EXPECT_FALSE(testfiles::WriteTestAvi(path, c.clip, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(nullptr, f) << c.what << ": a file was left behind";
        if (f) std::fclose(f);
        std::remove(path.c_str());
    }
    std::string error;
    EXPECT_FALSE(testfiles::WriteTestAvi("Q:\\no\\such\\dir\\x.avi",
                                         AviClip{{kFourccYUY2, 160, 120}, 25, 1}, &error));
    EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
}

}  // namespace

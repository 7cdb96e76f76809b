// What the demo reads from a file it cannot play whole: the AVI probe must
// count the frames a file holds, also when it is cut short or lies in its
// sizes, and never read past it; the advice must name the package that
// decodes a video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/avi_probe.h"
#include "demo/decoder_packages.h"
#include "testfilters/avi_writer.h"
#include "testfilters/test_files.h"

namespace {

using testfiles::ReadWhole;
using testfiles::TempPath;

// Offset of the first `id` in the file, or npos.
size_t Find(const std::vector<BYTE>& f, const char* id) {
    const std::string s(f.begin(), f.end());
    return s.find(id);
}

void Put32(std::vector<BYTE>* f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<BYTE>(v >> (8 * i));
}

class AviProbe : public ::testing::Test {
protected:
    void SetUp() override {
        path = TempPath("strandel-avi-probe.avi");
        std::string error;
        ASSERT_TRUE(testfiles::WriteTestAvi(path, clip, &error)) << error;
        file = ReadWhole(path);
        ASSERT_FALSE(file.empty());
    }
    void TearDown() override { std::remove(path.c_str()); }

    bool Probe(const std::vector<BYTE>& bytes, demo::AviVideo* v) {
        EXPECT_TRUE(testfiles::WriteWhole(path, bytes)) << path;
        return demo::ProbeAvi(path, v);
    }

    const testfiles::AviClip clip{{testfilters::kFourccYV12, 64, 32}, 25, 10};
    std::string path;
    std::vector<BYTE> file;
};

TEST_F(AviProbe, ReadsTheVideoOfAWholeFile) {
    demo::AviVideo v;
    ASSERT_TRUE(Probe(file, &v));
    EXPECT_EQ(testfilters::kFourccYV12, v.compression);
    EXPECT_EQ("YV12", demo::VideoTypeName(v));
    EXPECT_EQ(64, v.width);
    EXPECT_EQ(32, v.height);
    EXPECT_EQ(10u, v.announced);
    EXPECT_EQ(10u, v.whole);
}

TEST_F(AviProbe, CountsOnlyTheFramesACutShortFileHolds) {
    // Cut at every length from inside the headers to the whole file: the
    // count never falls as the file grows, and stops at what is there.
    const size_t movi = Find(file, "movi");
    ASSERT_NE(std::string::npos, movi);
    const size_t chunk = 8 + testfilters::FrameBytes(clip.geometry, clip.geometry.width);
    unsigned long last = 0;
    for (size_t length = 0; length <= file.size(); length += 97) {
        demo::AviVideo v;
        const bool read = Probe(std::vector<BYTE>(file.begin(), file.begin() + length), &v);
        if (length <= movi) continue;  // the headers themselves may be cut
        ASSERT_TRUE(read) << "cut at " << length;
        const size_t framesThere = length >= movi + 4 ? (length - (movi + 4)) / chunk : 0;
        EXPECT_EQ(std::min<size_t>(framesThere, 10), v.whole) << "cut at " << length;
        EXPECT_GE(v.whole, last);
        EXPECT_EQ(10u, v.announced);
        last = v.whole;
    }
}

TEST_F(AviProbe, SurvivesSizesThatLie) {
    // Each case rewrites one size field; the probe must end, and count no
    // frame that is not wholly in the file.
    struct Lie {
        const char* what;
        const char* id;  // the chunk whose size field lies
        uint32_t size;
    };
    const Lie lies[] = {
        {"RIFF far past the end", "RIFF", 0xFFFFFFF0u},
        {"hdrl past the end", "hdrl", 0xFFFFFFF0u},
        {"movi past the end", "movi", 0xFFFFFFF0u},
        {"movi empty", "movi", 0},
        {"a frame past the end", "00dc", 0xFFFFFFF0u},
        {"a frame of no bytes", "00dc", 0},
        {"strh too short to read", "strh", 8},
    };
    for (const Lie& lie : lies) {
        std::vector<BYTE> bytes = file;
        size_t at = Find(bytes, lie.id);
        ASSERT_NE(std::string::npos, at) << lie.what;
        // A list's size is in front of its type; a chunk's follows its id.
        const bool list = std::string(lie.id) == "hdrl" || std::string(lie.id) == "movi";
        Put32(&bytes, list ? at - 4 : at + 4, lie.size);
        demo::AviVideo v;
        if (Probe(bytes, &v)) {
            EXPECT_LE(v.whole, 10u) << lie.what;
        }
    }
}

TEST_F(AviProbe, RefusesWhatIsNoAviVideo) {
    std::vector<BYTE> wave = file;
    wave[8] = 'W';  // RIFF 'WVI ': another RIFF form
    std::vector<BYTE> audio = file;
    const size_t strh = Find(audio, "strh");
    audio[strh + 8] = 'a';  // fccType 'aids': no video stream
    const std::vector<BYTE> cases[] = {{}, {'R', 'I', 'F', 'F'}, wave, audio};
    for (const std::vector<BYTE>& bytes : cases) {
        demo::AviVideo v;
        EXPECT_FALSE(Probe(bytes, &v)) << bytes.size() << " bytes";
    }
    demo::AviVideo v;
    EXPECT_FALSE(demo::ProbeAvi(TempPath("strandel-no-such-file.avi"), &v));
}

TEST(VideoTypeName, NamesAFourccOrSaysWhatItIs) {
    struct Case {
        DWORD compression;
        WORD bitCount;
        const char* name;
    };
    const Case cases[] = {
        {0x34363248u, 24, "H264"},
        {0, 24, "uncompressed RGB, 24 bits"},
        {3, 32, "0x00000003"},
    };
    for (const Case& c : cases) {
        demo::AviVideo v;
        v.compression = c.compression;
        v.bitCount = c.bitCount;
        EXPECT_EQ(c.name, demo::VideoTypeName(v));
    }
}

TEST(DecoderAdvice, NamesDebiansPackageForTheVideo) {
    struct Case {
        const char* fourcc;
        bool program32;
        const char* says;
    };
    const Case cases[] = {
        {"H264", false, "H.264 is decoded by Debian's gstreamer1.0-libav "},
        {"avc1", false, "gstreamer1.0-libav"},
        {"H264", true, "apt-get install gstreamer1.0-libav:i386"},
        {"MJPG", false, "gstreamer1.0-plugins-good"},
        {"XVID", false, "MPEG-4 Visual"},
        {"ZZZZ", false, "no decoder is known here"},
        {"H26", false, "no decoder is known here"},  // a NUL in the FOURCC
    };
    for (const Case& c : cases) {
        DWORD fourcc = 0;
        for (int i = 0; i < 4 && c.fourcc[i]; ++i) {
            fourcc |= static_cast<DWORD>(static_cast<BYTE>(c.fourcc[i])) << (8 * i);
        }
        const std::string advice = demo::DecoderAdvice(fourcc, c.program32);
        EXPECT_NE(std::string::npos, advice.find(c.says)) << c.fourcc << ": " << advice;
    }
}

}  // namespace

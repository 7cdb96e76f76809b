#include "testfilters/avi_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "testfilters/test_files.h"

namespace testfiles {
namespace {

using testfilters::BitCount;
using testfilters::DrawFrame;
using testfilters::FourccName;
using testfilters::FrameBytes;
using testfilters::Geometry;
using testfilters::IsValidGeometry;

// Sizes of the fixed structures, as the AVI layout defines them.
constexpr uint32_t kMainHeaderBytes = 56;    // 'avih'
constexpr uint32_t kStreamHeaderBytes = 56;  // 'strh'
constexpr uint32_t kBitmapHeaderBytes = 40;  // 'strf' for video
constexpr uint32_t kIndexEntryBytes = 16;    // one 'idx1' entry

constexpr uint32_t kAvifHasIndex = 0x10;   // avih.dwFlags
constexpr uint32_t kAviifKeyFrame = 0x10;  // idx1 entry flags

// What the 'ISFT' chunk says, with its NUL (an even count: no pad byte).
constexpr char kSoftware[] = "Strandel test pattern";
constexpr uint32_t kSoftwareBytes = sizeof(kSoftware);
static_assert(kSoftwareBytes % 2 == 0, "a chunk with no pad byte");

// The largest file we write; readers of plain RIFF AVI stop at 2 GiB.
constexpr uint64_t kMaxFileBytes = 0x7FFFFFFFull;

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<BYTE>(a)) |
           static_cast<uint32_t>(static_cast<BYTE>(b)) << 8 |
           static_cast<uint32_t>(static_cast<BYTE>(c)) << 16 |
           static_cast<uint32_t>(static_cast<BYTE>(d)) << 24;
}

// Every figure of the layout, from the clip alone, so the file is written
// front to back with no size patched afterwards.
struct Layout {
    uint32_t frameBytes;   // one frame, packed
    uint32_t chunkBytes;   // one '00dc' chunk with its header and pad byte
    uint32_t strlBytes;    // LIST 'strl' size field
    uint32_t hdrlBytes;    // LIST 'hdrl' size field
    uint32_t infoBytes;    // LIST 'INFO' size field
    uint64_t moviBytes;    // LIST 'movi' size field
    uint64_t indexBytes;   // 'idx1' size field
    uint64_t riffBytes;    // RIFF size field
};

Layout LayoutOf(const AviClip& clip) {
    Layout l;
    l.frameBytes = static_cast<uint32_t>(FrameBytes(clip.geometry, clip.geometry.width));
    l.chunkBytes = 8 + l.frameBytes + (l.frameBytes & 1);
    l.strlBytes = 4 + (8 + kStreamHeaderBytes) + (8 + kBitmapHeaderBytes);
    l.hdrlBytes = 4 + (8 + kMainHeaderBytes) + (8 + l.strlBytes);
    l.infoBytes = 4 + 8 + kSoftwareBytes;
    l.moviBytes = 4 + static_cast<uint64_t>(clip.frames) * l.chunkBytes;
    l.indexBytes = static_cast<uint64_t>(clip.frames) * kIndexEntryBytes;
    l.riffBytes =
        4 + (8 + l.hdrlBytes) + (8 + l.infoBytes) + (8 + l.moviBytes) + (8 + l.indexBytes);
    return l;
}

// Little-endian fields, appended.
class Bytes {
public:
    void U16(uint32_t v) {
        m_data.push_back(static_cast<BYTE>(v));
        m_data.push_back(static_cast<BYTE>(v >> 8));
    }
    void U32(uint64_t v) {
        U16(static_cast<uint32_t>(v) & 0xFFFF);
        U16(static_cast<uint32_t>(v >> 16) & 0xFFFF);
    }
    // A chunk or list header: its id and size (and a list's type).
    void Chunk(uint32_t id, uint64_t size) {
        U32(id);
        U32(size);
    }
    void List(uint32_t id, uint64_t size, uint32_t type) {
        Chunk(id, size);
        U32(type);
    }
    void Text(const char* text, size_t bytes) { m_data.insert(m_data.end(), text, text + bytes); }
    const std::vector<BYTE>& Data() const { return m_data; }
    void Clear() { m_data.clear(); }

private:
    std::vector<BYTE> m_data;
};

// RIFF, LIST 'hdrl' and the head of LIST 'movi'.
Bytes Headers(const AviClip& clip, const Layout& l) {
    const Geometry& g = clip.geometry;
    const uint32_t w = static_cast<uint32_t>(g.width);
    const uint32_t h = static_cast<uint32_t>(g.height);
    const uint32_t fps = static_cast<uint32_t>(clip.fps);
    Bytes b;
    b.List(Fourcc('R', 'I', 'F', 'F'), l.riffBytes, Fourcc('A', 'V', 'I', ' '));
    b.List(Fourcc('L', 'I', 'S', 'T'), l.hdrlBytes, Fourcc('h', 'd', 'r', 'l'));

    b.Chunk(Fourcc('a', 'v', 'i', 'h'), kMainHeaderBytes);
    b.U32(1000000 / fps);                // dwMicroSecPerFrame
    b.U32(static_cast<uint64_t>(l.frameBytes) * fps);  // dwMaxBytesPerSec
    b.U32(0);                            // dwPaddingGranularity
    b.U32(kAvifHasIndex);                // dwFlags
    b.U32(static_cast<uint32_t>(clip.frames));  // dwTotalFrames
    b.U32(0);                            // dwInitialFrames
    b.U32(1);                            // dwStreams
    b.U32(l.chunkBytes);                 // dwSuggestedBufferSize
    b.U32(w);
    b.U32(h);
    for (int i = 0; i < 4; ++i) b.U32(0);  // dwReserved

    b.List(Fourcc('L', 'I', 'S', 'T'), l.strlBytes, Fourcc('s', 't', 'r', 'l'));
    b.Chunk(Fourcc('s', 't', 'r', 'h'), kStreamHeaderBytes);
    b.U32(Fourcc('v', 'i', 'd', 's'));   // fccType
    b.U32(g.fourcc);                     // fccHandler
    b.U32(0);                            // dwFlags
    b.U16(0);                            // wPriority
    b.U16(0);                            // wLanguage
    b.U32(0);                            // dwInitialFrames
    b.U32(1);                            // dwScale
    b.U32(fps);                          // dwRate: fps frames per dwScale seconds
    b.U32(0);                            // dwStart
    b.U32(static_cast<uint32_t>(clip.frames));  // dwLength
    b.U32(l.chunkBytes);                 // dwSuggestedBufferSize
    b.U32(0xFFFFFFFFu);                  // dwQuality: default
    b.U32(0);                            // dwSampleSize: one chunk per frame
    b.U16(0);                            // rcFrame, as 16-bit fields
    b.U16(0);
    b.U16(w);
    b.U16(h);

    b.Chunk(Fourcc('s', 't', 'r', 'f'), kBitmapHeaderBytes);
    b.U32(kBitmapHeaderBytes);           // biSize
    b.U32(w);                            // biWidth
    b.U32(h);                            // biHeight: top-down YUV, bottom-up RGB32 (the pattern's)
    b.U16(1);                            // biPlanes
    b.U16(BitCount(g.fourcc));     // biBitCount
    b.U32(g.fourcc);                     // biCompression
    b.U32(l.frameBytes);                 // biSizeImage
    for (int i = 0; i < 4; ++i) b.U32(0);  // resolution, colours

    b.List(Fourcc('L', 'I', 'S', 'T'), l.infoBytes, Fourcc('I', 'N', 'F', 'O'));
    b.Chunk(Fourcc('I', 'S', 'F', 'T'), kSoftwareBytes);
    b.Text(kSoftware, kSoftwareBytes);

    b.List(Fourcc('L', 'I', 'S', 'T'), l.moviBytes, Fourcc('m', 'o', 'v', 'i'));
    return b;
}

// Little-endian fields of a header read back.
uint32_t Read32(const std::vector<BYTE>& d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// 'idx1': every frame a key frame, offsets from the 'movi' list type.
Bytes Index(const AviClip& clip, const Layout& l) {
    Bytes b;
    b.Chunk(Fourcc('i', 'd', 'x', '1'), l.indexBytes);
    for (LONG n = 0; n < clip.frames; ++n) {
        b.U32(Fourcc('0', '0', 'd', 'c'));
        b.U32(kAviifKeyFrame);
        b.U32(4 + static_cast<uint64_t>(n) * l.chunkBytes);
        b.U32(l.frameBytes);
    }
    return b;
}

bool WriteAll(FILE* f, const std::vector<BYTE>& data) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size();
}

bool WriteFile(FILE* f, const AviClip& clip) {
    const Layout l = LayoutOf(clip);
    if (!WriteAll(f, Headers(clip, l).Data())) return false;
    // One frame buffer, drawn again for each frame, then its chunk.
    std::vector<BYTE> frame(8 + l.frameBytes + (l.frameBytes & 1), 0);
    Bytes header;
    header.Chunk(Fourcc('0', '0', 'd', 'c'), l.frameBytes);
    std::copy(header.Data().begin(), header.Data().end(), frame.begin());
    const REFERENCE_TIME duration = FrameDuration(clip);
    for (LONG n = 0; n < clip.frames; ++n) {
        DrawFrame(clip.geometry, n, n * duration, clip.geometry.width, frame.data() + 8);
        if (!WriteAll(f, frame)) return false;
    }
    return WriteAll(f, Index(clip, l).Data());
}

}  // namespace

REFERENCE_TIME FrameDuration(const AviClip& clip) { return 10000000 / clip.fps; }

bool IsValidClip(const AviClip& clip) {
    if (!IsValidGeometry(clip.geometry)) return false;
    if (clip.fps < 1 || clip.fps > 240) return false;
    if (clip.frames < 1 || clip.frames > kMaxAviFrames) return false;
    return AviFileBytes(clip) <= kMaxFileBytes;
}

uint64_t AviFileBytes(const AviClip& clip) { return 8 + LayoutOf(clip).riffBytes; }

bool WriteTestAvi(const std::string& path, const AviClip& clip, std::string* error) {
    if (!IsValidClip(clip)) {
        *error = "not a test file we write: " + ClipName(clip);
        return false;
    }
    bool written = false;
    {
        UniqueFile f(std::fopen(path.c_str(), "wb"));
        if (!f) {
            *error = "cannot open " + path + " for writing";
            return false;
        }
        written = WriteFile(f.get(), clip);
        // A full disk may show only when the last buffer goes out.
        written = std::fflush(f.get()) == 0 && written;
    }
    if (!written) {
        std::remove(path.c_str());  // best effort; the error says what failed
        *error = "cannot write " + path;
    }
    return written;
}

bool ReadTestAvi(const std::string& path, AviClip* clip) {
    // Our headers, with the marker, are the file's first bytes; a file of
    // ours is exactly as long as its clip says.
    std::vector<BYTE> head(1024);
    size_t got = 0;
    long long fileBytes = -1;
    {
        UniqueFile f(std::fopen(path.c_str(), "rb"));
        if (!f) return false;
        got = std::fread(head.data(), 1, head.size(), f.get());
        if (std::fseek(f.get(), 0, SEEK_END) == 0) fileBytes = _ftelli64(f.get());
    }
    AviClip found;
    const uint32_t fourcc = got >= 200 ? Read32(head, 188) : 0;  // strf.biCompression
    found.geometry = {fourcc, static_cast<LONG>(Read32(head, 64)),    // avih.dwWidth
                      static_cast<LONG>(Read32(head, 68))};           // avih.dwHeight
    found.fps = static_cast<LONG>(Read32(head, 132));                 // strh.dwRate
    found.frames = static_cast<LONG>(Read32(head, 48));               // avih.dwTotalFrames
    if (!IsValidClip(found)) return false;
    // Everything before 'movi' is exactly what we would write for it.
    const Bytes expected = Headers(found, LayoutOf(found));
    const std::vector<BYTE>& want = expected.Data();
    if (got < want.size() || !std::equal(want.begin(), want.end(), head.begin())) return false;
    if (fileBytes != static_cast<long long>(AviFileBytes(found))) return false;
    *clip = found;
    return true;
}

std::string ClipName(const AviClip& clip) {
    std::string name = FourccName(clip.geometry.fourcc);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += "-" + std::to_string(clip.geometry.width) + "x" + std::to_string(clip.geometry.height);
    name += "-" + std::to_string(clip.fps) + "fps-" + std::to_string(clip.frames) + "f";
    return name;
}

}  // namespace testfiles

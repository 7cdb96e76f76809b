#include "demo/avi_probe.h"

#include <cstdio>
#include <memory>

#include "testfilters/test_files.h"

namespace demo {
namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

constexpr DWORD kRiff = Fourcc('R', 'I', 'F', 'F');
constexpr DWORD kList = Fourcc('L', 'I', 'S', 'T');

// The fields read, at their offsets in the chunks' data.
constexpr long long kStrhFccType = 0, kStrhHandler = 4, kStrhLength = 32, kStrhBytes = 56;
constexpr long long kBiWidth = 4, kBiHeight = 8, kBiBitCount = 14, kBiCompression = 16,
                    kBiBytes = 40;

// Reads little-endian fields at absolute offsets; any read past the end
// fails.
class AviFile {
public:
    explicit AviFile(FILE* f) : m_file(f) {
        if (_fseeki64(f, 0, SEEK_END) == 0) m_size = _ftelli64(f);
    }
    long long Size() const { return m_size; }
    bool U32(long long at, DWORD* v) const {
        BYTE b[4];
        if (!Read(at, b, 4)) return false;
        *v = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 |
             static_cast<DWORD>(b[2]) << 16 | static_cast<DWORD>(b[3]) << 24;
        return true;
    }
    bool U16(long long at, WORD* v) const {
        BYTE b[2];
        if (!Read(at, b, 2)) return false;
        *v = static_cast<WORD>(b[0] | b[1] << 8);
        return true;
    }

private:
    bool Read(long long at, BYTE* out, size_t n) const {
        if (at < 0 || m_size < 0 || at > m_size - static_cast<long long>(n)) return false;
        return _fseeki64(m_file, at, SEEK_SET) == 0 && std::fread(out, 1, n, m_file) == n;
    }

    FILE* const m_file;
    long long m_size = -1;
};

// One chunk's header: its id, where its data starts, its size, and whether
// that size stays within its parent (and so within the file).
struct Chunk {
    DWORD id = 0;
    long long data = 0;
    long long size = 0;
    bool whole = false;
    long long Next() const { return data + size + (size & 1); }
};

bool ReadChunk(const AviFile& file, long long at, long long end, Chunk* c) {
    DWORD size = 0;
    if (at > end - 8 || !file.U32(at, &c->id) || !file.U32(at + 4, &size)) return false;
    c->data = at + 8;
    c->size = size;
    c->whole = c->size <= end - c->data;
    return true;
}

// '00dc', '01db': a frame chunk of stream `stream`.
bool IsFrameOf(DWORD id, int stream) {
    const char tens = static_cast<char>('0' + stream / 10);
    const char ones = static_cast<char>('0' + stream % 10);
    return id == Fourcc(tens, ones, 'd', 'c') || id == Fourcc(tens, ones, 'd', 'b');
}

// A 'strl' list: whether it is a video stream's, and then its fields.
bool ReadVideoStream(const AviFile& file, const Chunk& strl, AviVideo* v) {
    const long long end = strl.data + strl.size;
    bool video = false;
    bool format = false;
    Chunk c;
    for (long long at = strl.data + 4; ReadChunk(file, at, end, &c) && c.whole; at = c.Next()) {
        DWORD type = 0;
        if (c.id == Fourcc('s', 't', 'r', 'h') && c.size >= kStrhBytes) {
            video = file.U32(c.data + kStrhFccType, &type) && type == Fourcc('v', 'i', 'd', 's') &&
                    file.U32(c.data + kStrhHandler, &v->handler) &&
                    file.U32(c.data + kStrhLength, &v->announced);
        } else if (c.id == Fourcc('s', 't', 'r', 'f') && c.size >= kBiBytes) {
            DWORD width = 0;
            DWORD height = 0;
            format = file.U32(c.data + kBiWidth, &width) && file.U32(c.data + kBiHeight, &height) &&
                     file.U16(c.data + kBiBitCount, &v->bitCount) &&
                     file.U32(c.data + kBiCompression, &v->compression);
            v->width = static_cast<LONG>(width);
            v->height = static_cast<LONG>(height);
        }
    }
    return video && format;
}

// The 'hdrl' list: the first video stream's fields and its number.
bool ReadHeaders(const AviFile& file, const Chunk& hdrl, AviVideo* v, int* stream) {
    const long long end = hdrl.data + hdrl.size;
    Chunk c;
    int n = 0;
    for (long long at = hdrl.data + 4; ReadChunk(file, at, end, &c) && c.whole; at = c.Next()) {
        DWORD type = 0;
        if (c.id != kList || !file.U32(c.data, &type) || type != Fourcc('s', 't', 'r', 'l')) continue;
        if (n < 100 && ReadVideoStream(file, c, v)) {
            *stream = n;
            return true;
        }
        ++n;
    }
    return false;
}

// The stream's non-empty frame chunks in a 'movi' list, and in the 'rec '
// lists within it, that lie wholly in the file. Lists nest one level in a
// real file; deeper ones are skipped, so a file cannot run the stack down.
constexpr int kMaxListDepth = 2;

unsigned long CountFrames(const AviFile& file, long long begin, long long end, int stream,
                          int depth) {
    unsigned long frames = 0;
    Chunk c;
    for (long long at = begin; ReadChunk(file, at, end, &c); at = c.Next()) {
        if (c.id == kList) {
            // A list's type is the first 4 bytes of its data; its chunks follow.
            if (depth < kMaxListDepth) {
                frames += CountFrames(file, c.data + 4, c.whole ? c.data + c.size : end, stream,
                                      depth + 1);
            }
        } else if (IsFrameOf(c.id, stream) && c.whole && c.size > 0) {
            ++frames;
        }
        if (!c.whole) break;
    }
    return frames;
}

}  // namespace

bool ProbeAvi(const std::string& path, AviVideo* video) {
    const testfiles::UniqueFile f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    const AviFile file(f.get());
    AviVideo v;
    int stream = -1;
    Chunk riff;
    // RIFF 'AVI ' first, then any RIFF 'AVIX' extensions, end to end.
    for (long long at = 0; ReadChunk(file, at, file.Size(), &riff) && riff.id == kRiff;
         at = riff.Next()) {
        DWORD type = 0;
        if (!file.U32(riff.data, &type)) break;
        if (type != (at == 0 ? Fourcc('A', 'V', 'I', ' ') : Fourcc('A', 'V', 'I', 'X'))) break;
        // A truncated file still counts what it holds.
        const long long end = riff.whole ? riff.data + riff.size : file.Size();
        Chunk c;
        for (long long in = riff.data + 4; ReadChunk(file, in, end, &c); in = c.Next()) {
            DWORD list = 0;
            if (c.id == kList && file.U32(c.data, &list)) {
                const long long listEnd = c.whole ? c.data + c.size : end;
                if (list == Fourcc('h', 'd', 'r', 'l') && stream < 0 && c.whole) {
                    if (!ReadHeaders(file, c, &v, &stream)) return false;
                } else if (list == Fourcc('m', 'o', 'v', 'i') && stream >= 0) {
                    v.whole += CountFrames(file, c.data + 4, listEnd, stream, 0);
                }
            }
            if (!c.whole) break;
        }
        if (!riff.whole) break;
    }
    if (stream < 0) return false;
    *video = v;
    return true;
}

std::string VideoTypeName(const AviVideo& video) {
    char text[48];
    const DWORD c = video.compression;
    if (c == 0) {
        std::snprintf(text, sizeof(text), "uncompressed RGB, %u bits", static_cast<unsigned>(video.bitCount));
        return text;
    }
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned char ch = static_cast<unsigned char>(c >> (8 * i));
        printable = printable && ch >= 0x20 && ch < 0x7F;
    }
    if (printable) {
        std::snprintf(text, sizeof(text), "%c%c%c%c", static_cast<char>(c), static_cast<char>(c >> 8),
                      static_cast<char>(c >> 16), static_cast<char>(c >> 24));
    } else {
        std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(c));
    }
    return text;
}

}  // namespace demo

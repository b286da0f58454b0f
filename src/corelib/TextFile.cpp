#include "corelib/TextFile.h"

#include "corelib/fileop/FileOpSys.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KvFile {

namespace {

// Windows-1252 0x80-0x9F. The five bytes the page leaves undefined stand for the code
// points of the same value, so that every byte comes back as it was.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for a character in Windows-1252, or -1.
int Cp1252Byte(char16_t c) {
    if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80] == c ? int(c) : -1;
    if (c <= 0xFF) return int(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

bool IsUtf8Fmt(int fmt) {
    return fmt == kFmtUtf8 || fmt == kFmtUtf8Unix;
}
bool IsUtf16Fmt(int fmt) {
    return fmt == kFmtUnicode || fmt == kFmtUnicodeBE;
}

// Length of the valid UTF-8 sequence at p (end e), or 0 when it is not one. Overlong
// forms, surrogates and code points above U+10FFFF are not valid.
int Utf8SeqLen(const unsigned char* p, const unsigned char* e) {
    const unsigned c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](int i) { return p + i < e && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// Offset of the first byte that does not start a valid UTF-8 sequence, or the size.
qsizetype FirstInvalidUtf8(const unsigned char* p, qsizetype n) {
    const unsigned char* const b = p;
    const unsigned char* const e = p + n;
    while (p < e) {
        const unsigned char* scalarTo = e;
#if defined(__SSE2__)
        // ASCII and two-byte sequences (most Latin text) 16 bytes at a time: each
        // continuation byte (80-BF) right after a lead byte C2-DF and nothing else above
        // 7F. A lead in the last place is left to the next round; anything else is
        // checked one sequence at a time for the rest of these 16 bytes.
        while (e - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned high = unsigned(_mm_movemask_epi8(v));
            if (high == 0) {
                p += 16;
                continue;
            }
            // As signed bytes: 80-BF is -128..-65, C2-DF is -62..-33.
            const unsigned cont = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
            const unsigned lead = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
            if ((high & ~(cont | lead)) != 0 || cont != ((lead << 1) & 0xFFFF)) {
                scalarTo = p + 16;
                break;
            }
            p += (lead & 0x8000) ? 15 : 16;
        }
#endif
        while (p < scalarTo) {
            // ASCII eight bytes at a time, up to the first byte that is not.
            while (e - p >= 8) {
                quint64 w;
                std::memcpy(&w, p, 8);
                const quint64 high = w & 0x8080808080808080ULL;
                if (high) {
                    if constexpr (std::endian::native == std::endian::little) p += __builtin_ctzll(high) / 8;
                    break;
                }
                p += 8;
            }
            if (p == e) return n;
            const int len = Utf8SeqLen(p, e);
            if (len == 0) return p - b;
            p += len;
        }
    }
    return n;
}

QString Utf8Run(const char* p, qsizetype n) {
    // Keeps a U+FEFF at the start of the run as a character.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return dec.decode(QByteArrayView(p, n));
}

// Valid runs decoded, each byte of an invalid sequence replaced.
// NULs are valid UTF-8 but not text: replaced too.
void ReplaceNuls(QString* text, QChar subst, bool* substituted) {
    if (!text->contains(QChar(0))) return;
    text->replace(QChar(0), subst);
    *substituted = true;
}

QString DecodeUtf8(QByteArrayView bytes, QChar subst, bool* substituted) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype bad = FirstInvalidUtf8(p, n);
    if (bad == n) {
        QString text = Utf8Run(bytes.data(), n);
        if (n > 0 && std::memchr(p, 0, size_t(n))) ReplaceNuls(&text, subst, substituted);
        return text;
    }
    *substituted = true;
    QString out;
    out.reserve(n);
    qsizetype pos = 0;
    while (pos < n) {
        bad = pos + FirstInvalidUtf8(p + pos, n - pos);
        out += Utf8Run(bytes.data() + pos, bad - pos);
        if (bad < n) out += subst;
        pos = bad + 1;
    }
    ReplaceNuls(&out, subst, substituted);
    return out;
}

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian, QChar subst, bool* substituted) {
    const qsizetype units = bytes.size() / 2;
    QString out(units + (bytes.size() & 1), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = bigEndian ? char16_t(s[2 * i] << 8 | s[2 * i + 1])
                                     : char16_t(s[2 * i] | s[2 * i + 1] << 8);
        if (c == 0) {
            d[i] = subst.unicode();
            *substituted = true;
        } else {
            d[i] = c;
        }
    }
    if (bytes.size() & 1) {  // a lone last byte
        d[units] = subst.unicode();
        *substituted = true;
    }
    return out;
}

QString Decode1252(QByteArrayView bytes, QChar subst, bool* substituted) {
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        const unsigned char b = s[i];
        if (b >= 0x80 && b < 0xA0) {
            d[i] = kCp1252High[b - 0x80];
        } else if (b == 0) {
            d[i] = subst.unicode();
            *substituted = true;
        } else {
            d[i] = b;
        }
    }
    return out;
}

struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd != iconv_t(-1); }
};

// An 8-bit page other than 1252 as a table: 8-bit pages map byte by byte, and a byte
// the page does not define (-1) becomes one substitute.
using PageTable = std::array<int, 256>;
bool BuildPageTable(const QByteArray& codec, PageTable* table) {
    Iconv conv("UTF-16LE", codec.constData());
    if (!conv.ok()) return false;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char16_t out[2] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        const bool one =
            iconv(conv.cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 && ol == sizeof out - 2;
        (*table)[b] = one && out[0] != 0 ? out[0] : -1;
    }
    return true;
}

QString DecodePage(QByteArrayView bytes, const PageTable& table, QChar subst, bool* substituted) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int c = table[s[i]];
        if (c < 0) *substituted = true;
        d[i] = c < 0 ? subst.unicode() : char16_t(c);
    }
    return text;
}

QByteArray EncodeIconv(QStringView text, const QByteArray& codec, bool* lossy, int* error) {
    Iconv conv(codec.constData(), "UTF-16LE");
    if (!conv.ok()) {
        *error = EINVAL;
        return {};
    }
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        char buf[8];
        char* ip = reinterpret_cast<char*>(&c);
        char* op = buf;
        size_t il = 2, ol = sizeof buf;
        iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        // A page byte per character: anything else (a surrogate half, a multi-byte
        // result of a page that is not 8-bit) is not kept.
        if (iconv(conv.cd, &ip, &il, &op, &ol) != size_t(-1) && op - buf == 1) {
            out += buf[0];
        } else {
            out += '?';
            *lossy = true;
        }
    }
    return out;
}

struct LineCensus {
    qsizetype crlf = 0, lf = 0, cr = 0;
    LineCensus& operator+=(const LineCensus& o) {
        crlf += o.crlf, lf += o.lf, cr += o.cr;
        return *this;
    }
};

// Counts the line ends and turns each into '\n', in place.
LineCensus NormalizeLineEnds(QString* text) {
    LineCensus c;
    const qsizetype firstCr = text->indexOf(u'\r');
    if (firstCr < 0) {
        c.lf = text->count(u'\n');
        return c;
    }
    c.lf = QStringView(*text).left(firstCr).count(u'\n');
    char16_t* d = reinterpret_cast<char16_t*>(text->data());
    const qsizetype n = text->size();
    qsizetype w = firstCr;
    for (qsizetype r = firstCr; r < n; ++r) {
        const char16_t ch = d[r];
        if (ch == u'\r') {
            if (r + 1 < n && d[r + 1] == u'\n') {
                ++c.crlf;
                ++r;
            } else {
                ++c.cr;
            }
            d[w++] = u'\n';
        } else {
            if (ch == u'\n') ++c.lf;
            d[w++] = ch;
        }
    }
    text->truncate(w);
    return c;
}

void SetLineEnds(const LineCensus& c, TextInfo* info) {
    const int kinds = (c.crlf > 0) + (c.lf > 0) + (c.cr > 0);
    LineEnd top = LineEnd::None;
    if (kinds > 0) {
        // Ties go to LF, the local style, then CR LF.
        top = LineEnd::LF;
        qsizetype best = c.lf;
        if (c.crlf > best) top = LineEnd::CRLF, best = c.crlf;
        if (c.cr > best) top = LineEnd::CR;
    }
    info->lineEnd = kinds > 1 ? LineEnd::Mixed : top;
    info->majority = top;
}

LineEnd EffectiveLineEnd(const TextInfo& info) {
    if (info.lineEnd == LineEnd::Mixed) return info.majority;
    if (info.lineEnd != LineEnd::None) return info.lineEnd;
    return info.fmt == kFmtUtf8Unix || info.fmt == kFmtUnix ? LineEnd::LF : LineEnd::CRLF;
}

// The format code for the encoding family and the line ends found: the UNIX variant
// for LF; none found keeps the one asked for.
int VariantFor(int fmt, const TextInfo& info) {
    if (IsUtf16Fmt(fmt)) return fmt;
    const bool utf8 = IsUtf8Fmt(fmt);
    const LineEnd le = info.lineEnd == LineEnd::Mixed ? info.majority : info.lineEnd;
    if (le == LineEnd::None) return fmt;
    if (le == LineEnd::LF) return utf8 ? kFmtUtf8Unix : kFmtUnix;
    return utf8 ? kFmtUtf8 : kFmtAnsi;
}

// Where a piece that starts at from and holds at least size bytes ends: after the next
// line break (a CR LF kept whole), or at the end. unit: 1, or 2 for UTF-16.
qsizetype PieceEnd(QByteArrayView body, qsizetype from, qsizetype size, int unit, bool bigEndian) {
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const qsizetype n = body.size() - body.size() % unit;
    auto at = [&](qsizetype i) -> char16_t {
        if (unit == 1) return p[i];
        return bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i] | p[i + 1] << 8);
    };
    for (qsizetype i = from + std::max<qsizetype>(size / unit * unit - unit, 0); i < n; i += unit) {
        const char16_t c = at(i);
        if (c == u'\n') return i + unit;
        if (c == u'\r') return i + unit < n && at(i + unit) == u'\n' ? i + 2 * unit : i + unit;
    }
    return body.size();
}

bool StartsWith(QByteArrayView bytes, std::initializer_list<unsigned char> head) {
    if (bytes.size() < qsizetype(head.size())) return false;
    return std::equal(head.begin(), head.end(), bytes.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// Which encoding family bytes without a byte-order mark are in.
int DetectFamily(QByteArrayView bytes, bool* bigEndian) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // NULs: UTF-16 when every unit is non-zero and one half of the units' bytes is
    // mostly zero (Latin text); otherwise UTF-8 when valid, else 8-bit.
    if (n > 0 && n % 2 == 0 && std::memchr(p, 0, size_t(n))) {
        qsizetype zeroEven = 0, zeroOdd = 0;
        bool zeroUnit = false;
        for (qsizetype i = 0; i < n; i += 2) {
            zeroEven += p[i] == 0;
            zeroOdd += p[i + 1] == 0;
            zeroUnit |= p[i] == 0 && p[i + 1] == 0;
        }
        const qsizetype units = n / 2;
        if (!zeroUnit && zeroOdd * 2 >= units && zeroEven * 3 <= zeroOdd) {
            *bigEndian = false;
            return kFmtUnicode;
        }
        if (!zeroUnit && zeroEven * 2 >= units && zeroOdd * 3 <= zeroEven) {
            *bigEndian = true;
            return kFmtUnicodeBE;
        }
    }
    return FirstInvalidUtf8(p, n) == n ? kFmtUtf8 : kFmtAnsi;
}

}  // namespace

QString TextFmtName(int fmt) {
    switch (fmt) {
        case kFmtAnsi:
            return QStringLiteral("ANSI");
        case kFmtUnicode:
            return QStringLiteral("UNICODE");
        case kFmtUnicodeBE:
            return QStringLiteral("UNICODE B.E.");
        case kFmtUtf8:
            return QStringLiteral("UTF-8");
        case kFmtUtf8Unix:
            return QStringLiteral("UTF-8 (UNIX)");
        case kFmtUnix:
            return QStringLiteral("UNIX");
        default:
            return QStringLiteral("Unknown");
    }
}

bool IsKnownFmt(int fmt) {
    return fmt >= kFmtAnsi && fmt <= kFmtUnix;
}

TextInfo WithFormat(const TextInfo& info, int fmt) {
    if (fmt == info.fmt) return info;
    TextInfo out = info;
    out.fmt = fmt;
    switch (fmt) {
        case kFmtAnsi:
        case kFmtUtf8:
            out.lineEnd = LineEnd::CRLF;
            break;
        case kFmtUnix:
        case kFmtUtf8Unix:
            out.lineEnd = LineEnd::LF;
            break;
        case kFmtUnicode:
        case kFmtUnicodeBE:
            // Between the two byte orders the line ends stay as they are.
            if (!IsUtf16Fmt(info.fmt)) out.lineEnd = LineEnd::CRLF;
            break;
        default:
            break;
    }
    out.majority = out.lineEnd;
    // UTF-16 is written with a byte-order mark; UTF-8 keeps the one it had.
    out.bom = IsUtf16Fmt(fmt) || (IsUtf8Fmt(fmt) && IsUtf8Fmt(info.fmt) && info.bom);
    return out;
}

TextInfo ForSave(const TextInfo& info, int defaultFmt) {
    if (IsKnownFmt(info.fmt)) return info;
    return WithFormat(info, IsKnownFmt(defaultFmt) ? defaultFmt : kFmtAnsi);
}

ReadResult DecodeText(QByteArrayView bytes, int requestedFmt, QChar subst, const QByteArray& codec,
                      qsizetype pieceBytes) {
    ReadResult r;
    TextInfo& info = r.info;
    info.codec = codec;
    int family = IsKnownFmt(requestedFmt) ? requestedFmt : kFmtUnknown;
    bool bigEndian = family == kFmtUnicodeBE;
    QByteArrayView body = bytes;
    static constexpr std::initializer_list<unsigned char> kBom8 = {0xEF, 0xBB, 0xBF};
    static constexpr std::initializer_list<unsigned char> kBomLE = {0xFF, 0xFE};
    static constexpr std::initializer_list<unsigned char> kBomBE = {0xFE, 0xFF};
    if (family == kFmtUnknown) {
        // A byte-order mark counts only when the rest fits it; otherwise the bytes are
        // read as 8-bit, which keeps them all.
        if (StartsWith(bytes, kBom8) &&
            FirstInvalidUtf8(reinterpret_cast<const unsigned char*>(bytes.data()) + 3,
                             bytes.size() - 3) == bytes.size() - 3) {
            family = kFmtUtf8;
        } else if (StartsWith(bytes, kBomLE) && bytes.size() % 2 == 0) {
            family = kFmtUnicode, bigEndian = false;
        } else if (StartsWith(bytes, kBomBE) && bytes.size() % 2 == 0) {
            family = kFmtUnicodeBE, bigEndian = true;
        } else {
            family = DetectFamily(bytes, &bigEndian);
        }
    }
    if (IsUtf8Fmt(family) && StartsWith(bytes, kBom8)) {
        info.bom = true;
        body = bytes.sliced(3);
    } else if (IsUtf16Fmt(family) && StartsWith(bytes, bigEndian ? kBomBE : kBomLE)) {
        info.bom = true;
        body = bytes.sliced(2);
    }

    bool substituted = false;
    PageTable page{};
    const bool paged = !IsUtf8Fmt(family) && !IsUtf16Fmt(family) && !codec.isEmpty();
    if (paged && !BuildPageTable(codec, &page)) {
        r.error = EINVAL;
        return r;
    }
    auto decode = [&](QByteArrayView slice) {
        if (IsUtf8Fmt(family)) return DecodeUtf8(slice, subst, &substituted);
        if (IsUtf16Fmt(family)) return DecodeUtf16(slice, bigEndian, subst, &substituted);
        if (paged) return DecodePage(slice, page, subst, &substituted);
        return Decode1252(slice, subst, &substituted);
    };
    LineCensus census;
    if (pieceBytes <= 0) {
        r.text = decode(body);
        census = NormalizeLineEnds(&r.text);
    } else {
        const int unit = IsUtf16Fmt(family) ? 2 : 1;
        for (qsizetype from = 0; from < body.size();) {
            const qsizetype end = PieceEnd(body, from, pieceBytes, unit, bigEndian);
            QString piece = decode(body.sliced(from, end - from));
            census += NormalizeLineEnds(&piece);
            r.pieces.append(std::move(piece));
            from = end;
        }
    }
    info.substituted = substituted;
    SetLineEnds(census, &info);
    if (!IsKnownFmt(requestedFmt) && info.lineEnd == LineEnd::None && !IsUtf16Fmt(family))
        family = IsUtf8Fmt(family) ? kFmtUtf8Unix : kFmtUnix;  // one line: the local style
    info.fmt = VariantFor(family, info);
    return r;
}

int SniffTextFmt(QByteArrayView head, qint64 fileSize, int* bomBytes) {
    *bomBytes = 0;
    static constexpr std::initializer_list<unsigned char> kBom8 = {0xEF, 0xBB, 0xBF};
    static constexpr std::initializer_list<unsigned char> kBomLE = {0xFF, 0xFE};
    static constexpr std::initializer_list<unsigned char> kBomBE = {0xFE, 0xFF};
    // The same order of checks as DecodeText.
    if (StartsWith(head, kBom8)) {
        *bomBytes = 3;
        return kFmtAnsi;
    }
    if (fileSize % 2 == 0 && StartsWith(head, kBomLE)) {
        *bomBytes = 2;
        return kFmtUnicode;
    }
    if (fileSize % 2 == 0 && StartsWith(head, kBomBE)) {
        *bomBytes = 2;
        return kFmtUnicodeBE;
    }
    if (!std::memchr(head.data(), 0, size_t(head.size()))) return kFmtAnsi;
    if (fileSize % 2 != 0) return kFmtOther;
    bool bigEndian = false;
    const int family = DetectFamily(head.first(head.size() & ~qsizetype(1)), &bigEndian);
    return (family == kFmtUnicode || family == kFmtUnicodeBE) ? family : kFmtOther;
}

bool IsValidUtf8(QByteArrayView bytes) {
    return FirstInvalidUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ==
           bytes.size();
}

namespace {

// The raw bytes of a file while they are decoded, in pages of their own rather than from
// the heap: a large freed heap block would raise the allocator's threshold for mapping
// blocks, and the document's growing arrays would then be copied about the heap.
class RawBuffer {
public:
    RawBuffer() = default;
    ~RawBuffer() {
        if (m_data) ::munmap(m_data, size_t(m_capacity));
    }
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    bool Reserve(qsizetype capacity) {
        capacity = (capacity + 65535) & ~qsizetype(65535);
        void* p = m_data ? ::mremap(m_data, size_t(m_capacity), size_t(capacity), MREMAP_MAYMOVE)
                         : ::mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        m_data = static_cast<char*>(p);
        m_capacity = capacity;
        return true;
    }
    char* Data() const { return m_data; }
    qsizetype Capacity() const { return m_capacity; }

private:
    char* m_data = nullptr;
    qsizetype m_capacity = 0;
};

}  // namespace

ReadResult ReadText(const QString& path, int requestedFmt, QChar subst, const QByteArray& codec,
                    qsizetype pieceBytes) {
    ReadResult r;
    // O_NONBLOCK: a FIFO must not hang the reader before it is turned away.
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        r.error = errno;
        return r;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.error = EISDIR;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = EINVAL;
        return r;
    }
    if (st.st_size > kMaxEditFileSize) {
        r.error = EFBIG;
        return r;
    }
    RawBuffer bytes;
    if (!bytes.Reserve(st.st_size + 1)) {
        r.error = ENOMEM;
        return r;
    }
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.Capacity()) {
            // The file may have grown since fstat.
            if (got > kMaxEditFileSize) {
                r.error = EFBIG;
                return r;
            }
            if (!bytes.Reserve(got + 65536)) {
                r.error = ENOMEM;
                return r;
            }
        }
        const ssize_t n = ::read(fd.get(), bytes.Data() + got, size_t(bytes.Capacity() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errno;
            return r;
        }
        if (n == 0) break;
        got += n;
    }
    // The stamp after the read: a file that grew meanwhile is read to its new end.
    if (::fstat(fd.get(), &st) != 0) {
        r.error = errno;
        return r;
    }
    fd.Reset();
    ReadResult out = DecodeText(QByteArrayView(bytes.Data(), got), requestedFmt, subst, codec, pieceBytes);
    out.stamp = StampOf(st);
    return out;
}

FileStamp StampOf(const struct stat& st) {
    FileStamp s;
    s.valid = true;
    s.dev = quint64(st.st_dev);
    s.ino = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

FileStamp CurrentStamp(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return StampOf(st);
}

Encoded EncodeText(const QString& text, const TextInfo& info) {
    Encoded e;
    const int fmt = IsKnownFmt(info.fmt) ? info.fmt : kFmtUtf8Unix;
    const LineEnd le = EffectiveLineEnd(info);
    // Line ends go in while the bytes are made: no second copy of a large text.
    const qsizetype breaks = le == LineEnd::CRLF ? text.count(u'\n') : 0;
    const char16_t eol = le == LineEnd::CR ? u'\r' : u'\n';
    if (IsUtf8Fmt(fmt)) {
        // A lone surrogate has no UTF-8 form.
        e.lossy = !QStringView(text).isValidUtf16();
        QByteArray utf8 = text.toUtf8();
        const qsizetype bom = info.bom ? 3 : 0;
        if (!bom && breaks == 0 && eol == u'\n') {
            e.bytes = std::move(utf8);
            return e;
        }
        e.bytes.resize(bom + utf8.size() + breaks);
        char* d = e.bytes.data();
        if (bom) d = std::copy_n("\xEF\xBB\xBF", 3, d);
        if (breaks == 0 && eol == u'\n') {
            std::memcpy(d, utf8.constData(), size_t(utf8.size()));
        } else {
            for (const char c : utf8) {
                if (c == '\n') {
                    if (breaks) *d++ = '\r';
                    *d++ = char(eol);
                } else {
                    *d++ = c;
                }
            }
        }
    } else if (IsUtf16Fmt(fmt)) {
        const bool be = fmt == kFmtUnicodeBE;
        e.bytes.resize((text.size() + breaks + (info.bom ? 1 : 0)) * 2);
        char* d = e.bytes.data();
        auto put = [&d, be](char16_t c) {
            *d++ = char(be ? c >> 8 : c & 0xFF);
            *d++ = char(be ? c & 0xFF : c >> 8);
        };
        if (info.bom) put(0xFEFF);
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c == u'\n') {
                if (breaks) put(u'\r');
                put(eol);
            } else {
                put(c);
            }
        }
    } else if (!info.codec.isEmpty()) {
        QString withEnds = text;
        if (breaks)
            withEnds.replace(u'\n', QStringLiteral("\r\n"));
        else if (eol != u'\n')
            withEnds.replace(u'\n', eol);
        e.bytes = EncodeIconv(withEnds, info.codec, &e.lossy, &e.error);
    } else {
        e.bytes.resize(text.size() + breaks);
        char* d = e.bytes.data();
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (c == u'\n') {
                if (breaks) *d++ = '\r';
                *d++ = char(eol);
                continue;
            }
            int b = c < 0x80 ? int(c) : Cp1252Byte(c);
            if (b < 0) {
                b = '?';
                e.lossy = true;
            }
            *d++ = char(b);
        }
    }
    return e;
}

bool NeedsLineEndQuestion(const TextInfo& info) {
    return info.lineEnd == LineEnd::Mixed;
}

SaveLoss SaveLossOf(const TextInfo& info, const Encoded& encoded) {
    if (encoded.lossy) return SaveLoss::Unmappable;
    if (info.substituted) return SaveLoss::Substituted;
    return SaveLoss::None;
}

namespace {

int WriteAll(int fd, const QByteArray& bytes, const WriteFn& writeFn) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const size_t chunk = size_t(std::min<qsizetype>(left, 1 << 20));
        const ssize_t n = writeFn ? writeFn(fd, p, chunk) : ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= n;
    }
    return 0;
}

// The file a path names once its links are followed (itself when it is none, or a link
// to nothing: the save then makes the file the link points to).
int ResolveLinks(QByteArray* path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path->constData(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path->constData(), target.data(), size_t(target.size()));
        if (n < 0) return errno;
        target.truncate(n);
        if (!target.startsWith('/')) target = path->left(path->lastIndexOf('/') + 1) + target;
        *path = target;
    }
    return ELOOP;
}

// Writes over the file itself: for hard-linked files (the other names must see the
// change) and folders that take no new names. The old contents are read first and put
// back if the write fails half-way.
int WriteInPlace(const QByteArray& path, const QByteArray& bytes, const WriteFn& writeFn) {
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) return errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errno;
    QByteArray old(st.st_size, Qt::Uninitialized);
    for (qsizetype got = 0; got < old.size();) {
        const ssize_t n = ::pread(fd.get(), old.data() + got, size_t(old.size() - got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) {
            old.truncate(got);
            break;
        }
        got += n;
    }
    // Room first: a full disk then fails before a byte of the file changes.
    if (bytes.size() > old.size()) {
        const int e = ::posix_fallocate(fd.get(), 0, bytes.size());
        if (e != 0 && e != EOPNOTSUPP && e != EINVAL) return e;
    }
    int err = 0;
    if (::lseek(fd.get(), 0, SEEK_SET) < 0) return errno;
    err = WriteAll(fd.get(), bytes, writeFn);
    if (!err && ::ftruncate(fd.get(), bytes.size()) != 0) err = errno;
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (err) {
        if (::lseek(fd.get(), 0, SEEK_SET) == 0 && WriteAll(fd.get(), old, {}) == 0 &&
            ::ftruncate(fd.get(), old.size()) == 0)
            ::fsync(fd.get());
        return err;
    }
    return 0;
}

// A new file: made under its own name (the umask applies as for any new file) and
// taken away again if the write fails.
int WriteNew(const QByteArray& path, const QByteArray& bytes, const WriteFn& writeFn) {
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return errno;
    int err = WriteAll(fd.get(), bytes, writeFn);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (err) ::unlink(path.constData());
    return err;
}

constexpr int kUseInPlace = -1;

// Writes a temporary file beside the target and renames it over the target.
// kUseInPlace when the folder takes no new file or the owner cannot be kept.
int WriteReplacing(const QByteArray& path, const struct stat& st, const QByteArray& bytes,
                   const WriteFn& writeFn) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    int fd = -1;
    int err = 0;
    const QByteArray temp = fileop::MakeTemp(
        [&](const char* name) {
            fd = ::openat(dir.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return fd < 0 ? errno : 0;
        },
        &err);
    if (temp.isEmpty()) return err == EACCES || err == EPERM ? kUseInPlace : err;
    UniqueFd tmp(fd);
    // A replacement owned by someone else than the file's owner would change who may
    // write it: then the file is written in place instead. Owner first: a change of
    // owner clears the set-id bits the mode then puts back.
    struct stat made;
    if (::fstat(tmp.get(), &made) != 0) {
        err = errno;
    } else if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
               ::fchown(tmp.get(), st.st_uid, st.st_gid) != 0) {
        err = kUseInPlace;
    }
    if (!err) err = WriteAll(tmp.get(), bytes, writeFn);
    if (!err && ::fchmod(tmp.get(), st.st_mode & 07777) != 0) err = errno;
    if (!err && ::fsync(tmp.get()) != 0) err = errno;
    if (!err) err = tmp.Close();
    if (!err &&
        ::renameat(dir.get(), temp.constData(), dir.get(), path.mid(slash + 1).constData()) != 0)
        err = errno == EACCES || errno == EPERM ? kUseInPlace : errno;  // a sticky folder
    if (err) {
        ::unlinkat(dir.get(), temp.constData(), 0);
        return err;
    }
    ::fsync(dir.get());
    return 0;
}

bool IsReadOnly(const struct stat& st, const QByteArray& path) {
    if (st.st_uid == ::geteuid()) return !(st.st_mode & S_IWUSR);
    return ::access(path.constData(), W_OK) != 0 && errno == EACCES;
}

}  // namespace

int WriteTextFile(const QString& path, const QByteArray& bytes, int flags, const WriteFn& writeFn) {
    QByteArray target = fileop::CleanAbsolute(QFile::encodeName(path));
    if (const int e = ResolveLinks(&target)) return e;
    struct stat st;
    if (::stat(target.constData(), &st) != 0) {
        if (errno != ENOENT) return errno;
        return WriteNew(target, bytes, writeFn);
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    const bool readOnly = IsReadOnly(st, target);
    if (readOnly && !(flags & kWriteLiftReadOnly)) return EACCES;
    if (st.st_nlink == 1) {
        const int e = WriteReplacing(target, st, bytes, writeFn);
        if (e != kUseInPlace) return e;
    }
    if (!readOnly) return WriteInPlace(target, bytes, writeFn);
    if (::chmod(target.constData(), (st.st_mode & 07777) | S_IWUSR) != 0) return errno;
    const int e = WriteInPlace(target, bytes, writeFn);
    const int restored = ::chmod(target.constData(), st.st_mode & 07777) != 0 ? errno : 0;
    return e ? e : restored;
}

QString FormatStatusText(const TextInfo& info) {
    const QString name = TextFmtName(info.fmt);
    if (!IsKnownFmt(info.fmt)) return name;
    // The name of the encoding without a line-end variant.
    const QString family = IsUtf8Fmt(info.fmt)   ? TextFmtName(kFmtUtf8)
                           : IsUtf16Fmt(info.fmt) ? name
                                                  : TextFmtName(kFmtAnsi);
    switch (info.lineEnd) {
        case LineEnd::CR:
            return family + QStringLiteral(" (CR)");
        case LineEnd::Mixed:
            return family + QStringLiteral(" (mixed)");
        case LineEnd::LF:
            return IsUtf16Fmt(info.fmt) ? name + QStringLiteral(" (UNIX)") : name;
        default:
            return name;
    }
}

QString SizeText(qint64 bytes) {
    qint64 n = (bytes + 512) / 1024;
    const char* unit = "KB";
    if (n >= 512) {
        n = (n + 512) / 1024;
        unit = "MB";
        if (n >= 512) {
            n = (n + 512) / 1024;
            unit = "GB";
        }
    }
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(unit));
}

OpenSizeCheck CheckOpenSize(qint64 bytes, bool confirmLarge, qint64 thresholdKb) {
    if (bytes > kMaxEditFileSize) return OpenSizeCheck::TooLarge;
    if (confirmLarge && bytes > thresholdKb * 1024) return OpenSizeCheck::Ask;
    return OpenSizeCheck::Open;
}

QString PathStatusText(const QString& displayPath) {
    return displayPath.isEmpty() ? QStringLiteral("Untitled") : displayPath;
}

QString PositionStatusText(int line, int pos, int code, bool atEnd) {
    QString codeText;
    if (atEnd)
        codeText = QStringLiteral("EOF");
    else if (code < 0)
        codeText = QStringLiteral("EOL");
    else
        codeText = QStringLiteral("%1 Hex %2").arg(code).arg(QString::number(code, 16).toUpper());
    return QStringLiteral("Line %1 Pos %2 Code %3").arg(line).arg(pos).arg(codeText);
}

QString SelectionStatusText(int start, int end) {
    return QStringLiteral("Sel: %1 - %2 (%3 chars)").arg(start + 1).arg(end).arg(end - start);
}

}  // namespace KvFile

#include "corelib/search/TextScan.h"

#include "corelib/MarkupText.h"
#include "corelib/TextFile.h"
#include "corelib/TextMatch.h"

#include <QByteArrayView>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QuickFind {

namespace {

std::atomic<std::size_t> g_blockSize{1 << 20};

constexpr qsizetype kContext = 50;     // characters before and after a match
constexpr qsizetype kLineBudget = 260; // characters of a match's line
constexpr qsizetype kHeadBytes = 64 * 1024;

struct Tables {
    std::array<char16_t, 256> cp1252{};  // byte -> character
    std::vector<char16_t> fold;          // code unit -> FoldUpper
    std::array<bool, 128> nonAsciiTarget{};  // an ASCII upper case some non-ASCII unit folds to
};

const Tables& T() {
    static const Tables t = [] {
        Tables r;
        for (int b = 0; b < 256; ++b) {
            if (b < 0x80) {
                r.cp1252[b] = char16_t(b);
                continue;
            }
            const char byte = char(b);
            const QString s = KvFile::DecodeText(QByteArrayView(&byte, 1), KvFile::kFmtAnsi).text;
            r.cp1252[b] = s.size() == 1 ? s.at(0).unicode() : char16_t(b);
        }
        r.fold.resize(0x10000);
        for (unsigned u = 0; u < 0x10000; ++u) {
            const char16_t f = TextMatch::FoldUpper(char16_t(u));
            r.fold[u] = f;
            if (u >= 0x80 && f < 0x80) r.nonAsciiTarget[f] = true;
        }
        return r;
    }();
    return t;
}

inline char16_t Fold(char16_t u) { return T().fold[u]; }

// a-z to A-Z, every other byte as it is: the pass over every byte of a case-insensitive
// search, so 16 bytes at a time where the processor has SSE2.
void UpperAscii(unsigned char* d, const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i shift = _mm_set1_epi8(char(128 - 'a'));  // 'a'..'z' -> -128..-103
    const __m128i limit = _mm_set1_epi8(char(-128 + 26));
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_sub_epi8(v, _mm_and_si128(lower, bit)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = s[i];
        d[i] = (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
}

bool IsAsciiSafe(char16_t folded) { return folded < 0x80 && !T().nonAsciiTarget[folded]; }

QByteArray Utf16Bytes(QStringView s, bool bigEndian) {
    QByteArray out(s.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        out[2 * i + (bigEndian ? 1 : 0)] = char(u & 0xFF);
        out[2 * i + (bigEndian ? 0 : 1)] = char(u >> 8);
    }
    return out;
}

// Decodes one valid UTF-8 sequence at p into one or two units; returns its length.
int DecodeUtf8(const unsigned char* p, const unsigned char* e, char16_t* units, int* n) {
    const unsigned c = p[0];
    char32_t cp;
    int len;
    if (c < 0x80) cp = c, len = 1;
    else if (c < 0xE0) cp = c & 0x1F, len = 2;
    else if (c < 0xF0) cp = c & 0x0F, len = 3;
    else cp = c & 0x07, len = 4;
    if (p + len > e) len = int(e - p);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    if (cp >= 0x10000) {
        units[0] = QChar::highSurrogate(cp);
        units[1] = QChar::lowSurrogate(cp);
        *n = 2;
    } else {
        units[0] = char16_t(cp);
        *n = 1;
    }
    return len;
}

// Start of the UTF-8 sequence that ends right before p (b: the lower bound).
const unsigned char* PrevUtf8(const unsigned char* b, const unsigned char* p) {
    const unsigned char* q = p - 1;
    while (q > b && p - q < 4 && (*q & 0xC0) == 0x80) --q;
    return q;
}

}  // namespace

void SetScanBlockSize(std::size_t bytes) { g_blockSize = std::max<std::size_t>(bytes, 16); }

Needle::Needle(const QString& text, bool matchCase) : m_matchCase(matchCase) {
    const Tables& t = T();
    m_units = text;
    if (!matchCase)
        for (QChar& c : m_units) c = QChar(Fold(c.unicode()));
    m_ascii = std::all_of(m_units.begin(), m_units.end(), [](QChar c) { return c.unicode() < 0x80; });
    m_utf8 = m_units.toUtf8();
    m_le = Utf16Bytes(m_units, false);
    m_be = Utf16Bytes(m_units, true);

    // 8-bit page: bytes whose characters fold alike share one representative.
    std::array<char16_t, 256> folded{};
    for (int b = 0; b < 256; ++b) folded[b] = matchCase ? t.cp1252[b] : Fold(t.cp1252[b]);
    for (int b = 0; b < 256; ++b) {
        int r = b;
        for (int o = 0; o < b; ++o)
            if (folded[o] == folded[b]) { r = o; break; }
        m_rep8[b] = (unsigned char)r;
    }
    for (QChar c : std::as_const(m_units)) {
        int found = -1;
        for (int b = 0; b < 256 && found < 0; ++b)
            if (folded[b] == c.unicode()) found = m_rep8[b];
        if (found < 0) {
            m_8bit.clear();
            break;
        }
        m_8bit.append(char(found));
    }

    if (!matchCase) {
        qsizetype bestPos = 0, bestLen = 0;
        for (qsizetype i = 0; i < m_units.size();) {
            qsizetype j = i;
            while (j < m_units.size() && IsAsciiSafe(m_units[j].unicode())) ++j;
            if (j - i > bestLen) bestPos = i, bestLen = j - i;
            i = j + 1;
        }
        m_runPos = bestPos;
        m_run = m_units.mid(bestPos, bestLen).toLatin1();
    }
}

struct Scanner {
    const Needle& n;
    const unsigned char* b;  // the text after any byte-order mark
    std::size_t size;
    int fmt;                 // kFmtUtf8 (valid UTF-8), kFmtAnsi, kFmtUnicode, kFmtUnicodeBE
    const std::function<bool(QString&&)>& onMatch;
    const std::stop_token& stop;
    std::vector<unsigned char> buf;
    bool pending = false;  // UTF-8 or 8-bit not known yet (the needle reads the same)
    std::size_t lo = 0;    // where context may start (after a UTF-8 byte-order mark)

    bool Utf16() const { return fmt == KvFile::kFmtUnicode || fmt == KvFile::kFmtUnicodeBE; }
    char16_t Unit(std::size_t at) const {
        return fmt == KvFile::kFmtUnicodeBE ? char16_t(b[at] << 8 | b[at + 1])
                                            : char16_t(b[at] | b[at + 1] << 8);
    }

    // Characters of the file between two byte offsets.
    QString Decode(std::size_t from, std::size_t to) const {
        QString s;
        if (fmt == KvFile::kFmtUtf8) {
            s = QString::fromUtf8(reinterpret_cast<const char*>(b + from), qsizetype(to - from));
        } else if (Utf16()) {
            s.resize(qsizetype((to - from) / 2));
            for (qsizetype i = 0; i < s.size(); ++i) s[i] = QChar(Unit(from + 2 * std::size_t(i)));
        } else {
            s.resize(qsizetype(to - from));
            for (qsizetype i = 0; i < s.size(); ++i) s[i] = QChar(T().cp1252[b[from + std::size_t(i)]]);
        }
        s.replace(QChar(0), QChar(u'.'));  // as the editor shows NULs
        return s;
    }

    // One character before / after a byte offset: its byte length, units and whether it
    // is a line break.
    bool Before(std::size_t at, std::size_t* len, int* units) const {
        if (Utf16()) {
            *len = 2, *units = 1;
            const char16_t u = Unit(at - 2);
            return u == u'\r' || u == u'\n';
        }
        if (fmt == KvFile::kFmtUtf8) {
            const unsigned char* p = PrevUtf8(b + lo, b + at);
            *len = std::size_t(b + at - p), *units = *len == 4 ? 2 : 1;
            return *p == '\r' || *p == '\n';
        }
        *len = 1, *units = 1;
        return b[at - 1] == '\r' || b[at - 1] == '\n';
    }
    bool After(std::size_t at, std::size_t* len, int* units) const {
        if (Utf16()) {
            *len = 2, *units = 1;
            const char16_t u = Unit(at);
            return u == u'\r' || u == u'\n';
        }
        if (fmt == KvFile::kFmtUtf8) {
            char16_t u[2];
            int nu = 0;
            *len = std::size_t(DecodeUtf8(b + at, b + size, u, &nu)), *units = nu;
            return b[at] == '\r' || b[at] == '\n';
        }
        *len = 1, *units = 1;
        return b[at] == '\r' || b[at] == '\n';
    }

    bool Emit(std::size_t start, std::size_t end) {
        if (pending) {
            pending = false;
            const bool bom8 = size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
            if (KvFile::IsValidUtf8(QByteArrayView(b + (bom8 ? 3 : 0), qsizetype(size - (bom8 ? 3 : 0))))) {
                fmt = KvFile::kFmtUtf8;
                lo = bom8 ? 3 : 0;
            } else {
                fmt = KvFile::kFmtAnsi;
            }
        }
        std::size_t from = start, len = 0;
        int units = 0;
        qsizetype pre = 0;
        while (from > lo && pre < kContext) {
            if (Before(from, &len, &units) || pre + units > kContext) break;
            from -= len, pre += units;
        }
        const QString match = Decode(start, end);
        const qsizetype budget = std::min(kContext, std::max<qsizetype>(0, kLineBudget - pre - match.size()));
        std::size_t to = end;
        qsizetype post = 0;
        while (to < size && post < budget) {
            if (After(to, &len, &units) || post + units > budget || to + len > size) break;
            to += len, post += units;
        }
        QString line;
        if (from < start) line += u"<t>" + html::EscapeHTML(Decode(from, start)) + u"</t>";
        line += u"<a1><t>" + html::EscapeHTML(match) + u"</t></a1>";
        if (to > end) line += u"<t>" + html::EscapeHTML(Decode(end, to)) + u"</t>";
        return onMatch(std::move(line));
    }

    // memmem over [0, size) or over a folded copy made block by block; fold(dst, src, n)
    // folds n bytes. align: matches start at a multiple of it.
    template <class FoldFn>
    void Find(const QByteArray& what, FoldFn fold, bool folded, std::size_t align) {
        const std::size_t nl = std::size_t(what.size());
        if (nl == 0 || nl > size) return;
        const std::size_t block = std::max<std::size_t>(g_blockSize.load() & ~std::size_t(1), 2);
        std::size_t pos = 0;
        while (pos + nl <= size && !stop.stop_requested()) {
            const std::size_t winEnd = folded ? std::min(size, pos + block + nl - 1) : size;
            const unsigned char* w = b + pos;
            if (folded) {
                buf.resize(winEnd - pos);
                fold(buf.data(), w, winEnd - pos);
                w = buf.data();
            }
            const std::size_t wn = winEnd - pos;
            std::size_t from = 0;
            while (from + nl <= wn) {
                const void* hit = memmem(w + from, wn - from, what.constData(), nl);
                if (!hit) break;
                const std::size_t off = std::size_t(static_cast<const unsigned char*>(hit) - w);
                if ((pos + off) % align) {
                    from = off + 1;
                    continue;
                }
                if (!Emit(pos + off, pos + off + nl)) return;
                from = off + nl;
                if (stop.stop_requested()) return;
            }
            if (winEnd == size) return;
            pos += std::max(block, from);
        }
    }

    // Case-insensitive UTF-8: needle units [from, n) against the text from byte at.
    bool MatchForward(std::size_t at, qsizetype from, std::size_t* end) const {
        const QString& u = n.m_units;
        qsizetype i = from;
        while (i < u.size()) {
            if (at >= size) return false;
            char16_t units[2];
            int nu = 0;
            at += std::size_t(DecodeUtf8(b + at, b + size, units, &nu));
            for (int k = 0; k < nu; ++k, ++i)
                if (i >= u.size() || Fold(units[k]) != u[i].unicode()) return false;
        }
        *end = at;
        return true;
    }
    bool MatchBackward(std::size_t at, qsizetype to, std::size_t* start) const {
        const QString& u = n.m_units;
        qsizetype i = to;
        while (i > 0) {
            if (at == 0) return false;
            const unsigned char* p = PrevUtf8(b, b + at);
            char16_t units[2];
            int nu = 0;
            DecodeUtf8(p, b + at, units, &nu);
            for (int k = nu - 1; k >= 0; --k) {
                if (i <= 0 || Fold(units[k]) != u[i - 1].unicode()) return false;
                --i;
            }
            at = std::size_t(p - b);
        }
        *start = at;
        return true;
    }

    void FindUtf8Folded() {
        const QByteArray& run = n.m_run;
        std::size_t lastEnd = 0;
        if (run.isEmpty()) {
            // No letter to anchor on: every character is a candidate start.
            for (std::size_t at = 0; at < size && !stop.stop_requested();) {
                std::size_t end = 0;
                if (MatchForward(at, 0, &end)) {
                    if (!Emit(at, end)) return;
                    at = end;
                    continue;
                }
                const unsigned c = b[at];
                at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            }
            return;
        }
        const std::size_t nl = std::size_t(run.size());
        const std::size_t block = std::max<std::size_t>(g_blockSize.load(), 2);
        std::size_t pos = 0;
        while (pos + nl <= size && !stop.stop_requested()) {
            const std::size_t winEnd = std::min(size, pos + block + nl - 1);
            buf.resize(winEnd - pos);
            UpperAscii(buf.data(), b + pos, winEnd - pos);
            std::size_t from = 0;
            const std::size_t wn = winEnd - pos;
            while (from + nl <= wn) {
                const void* hit = memmem(buf.data() + from, wn - from, run.constData(), nl);
                if (!hit) break;
                const std::size_t off = std::size_t(static_cast<const unsigned char*>(hit) - buf.data());
                const std::size_t q = pos + off;
                std::size_t start = 0, end = 0;
                if (MatchBackward(q, n.m_runPos, &start) && start >= lastEnd &&
                    MatchForward(q + nl, n.m_runPos + run.size(), &end)) {
                    if (!Emit(start, end)) return;
                    lastEnd = end;
                }
                from = off + 1;
                if (stop.stop_requested()) return;
            }
            if (winEnd == size) return;
            pos += block;
        }
    }

    void Run() {
        const bool mc = n.m_matchCase;
        if (Utf16()) {
            const QByteArray& what = fmt == KvFile::kFmtUnicodeBE ? n.m_be : n.m_le;
            const bool be = fmt == KvFile::kFmtUnicodeBE;
            Find(
                what,
                [be](unsigned char* d, const unsigned char* s, std::size_t len) {
                    for (std::size_t i = 0; i + 1 < len; i += 2) {
                        const char16_t u = Fold(be ? char16_t(s[i] << 8 | s[i + 1]) : char16_t(s[i] | s[i + 1] << 8));
                        d[i + (be ? 1 : 0)] = (unsigned char)(u & 0xFF);
                        d[i + (be ? 0 : 1)] = (unsigned char)(u >> 8);
                    }
                    if (len % 2) d[len - 1] = s[len - 1];
                },
                !mc, 2);
        } else if (fmt == KvFile::kFmtUtf8) {
            if (mc) Find(n.m_utf8, [](unsigned char*, const unsigned char*, std::size_t) {}, false, 1);
            else FindUtf8Folded();
        } else {
            if (n.m_8bit.isEmpty()) return;
            const auto& rep = n.m_rep8;
            Find(
                n.m_8bit,
                [&rep](unsigned char* d, const unsigned char* s, std::size_t len) {
                    for (std::size_t i = 0; i < len; ++i) d[i] = rep[s[i]];
                },
                !mc, 1);
        }
    }
};

int ScanBytes(const Needle& needle, QByteArrayView bytes, const std::function<bool(QString&&)>& onMatch,
              const std::stop_token& stop) {
    int bom = 0;
    int fmt = KvFile::SniffTextFmt(bytes.first(std::min(bytes.size(), kHeadBytes)), bytes.size(), &bom);
    if (fmt == KvFile::kFmtOther) return fmt;
    bool pending = false;
    if (fmt == KvFile::kFmtAnsi) {
        // UTF-8 or the 8-bit page: the whole file decides, as in the editor. A text of
        // ASCII letters that no other letter folds to is the same bytes in both; then
        // only a match (its context) needs the answer.
        pending = needle.SameIn8Bit();
        if (!pending) fmt = KvFile::IsValidUtf8(bytes.sliced(bom)) ? KvFile::kFmtUtf8 : KvFile::kFmtAnsi;
        if (pending || fmt != KvFile::kFmtUtf8) bom = 0;
    }
    if (needle.Empty()) return fmt;
    Scanner s{needle, reinterpret_cast<const unsigned char*>(bytes.data()) + bom,
              std::size_t(bytes.size() - bom), pending ? KvFile::kFmtUtf8 : fmt, onMatch, stop, {}};
    s.pending = pending;
    s.Run();
    return s.fmt;
}

}  // namespace QuickFind

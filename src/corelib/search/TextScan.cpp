/*
 * Finds every non-overlapping occurrence of a search text in one file's raw bytes, in whichever of
 * UTF-8, the 8-bit page or UTF-16 little or big endian the file reads as. Each match is handed on
 * as a line of mark-up with up to 50 characters of context on either side. Needle prepares the
 * text once per search in each encoding and, through PickProbes, two rare byte places to look for.
 * ForCandidates filters start offsets by those places, 16 at a time with SSE2, and Scanner
 * verifies each candidate while Emit builds its line. ScanBytes sniffs the format; when the text
 * reads the same in UTF-8 and the 8-bit page, it leaves that choice until a match needs it.
 */
#include "corelib/search/TextScan.h"

#include "corelib/MarkupText.h"
#include "corelib/TextFile.h"
#include "corelib/TextMatch.h"

#include <QByteArrayView>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QuickFind {

namespace {

// Sets how many candidate starts are scanned between two looks at the stop token. It is shared by
// all scans, read once at the start of each ForCandidates call, and never below 16.
std::atomic<std::size_t> g_blockSize{1 << 20};

constexpr qsizetype kContext = 50;     // characters before and after a match
// The line budget caps what may follow a match. With 50 units before it and a 230-unit match, 260
// - 50 - 230 is negative, so nothing follows; with a 10-unit match the cap of 50 applies instead.
constexpr qsizetype kLineBudget = 260; // characters of a match's line
// Only the first 64 KiB go to SniffTextFmt, together with the file's full size.
constexpr qsizetype kHeadBytes = 64 * 1024;

// Built once and then only read. cp1252 gives each byte's character in the 8-bit page, and a byte
// that does not decode to exactly one character maps to itself. fold covers all 65536 UTF-16
// units. nonAsciiTarget marks each ASCII value that at least one unit at or above 0x80 folds to.
struct Tables {
    std::array<char16_t, 256> cp1252{};  // byte -> character
    std::vector<char16_t> fold;          // code unit -> FoldUpper
    std::array<bool, 128> nonAsciiTarget{};  // an ASCII upper case some non-ASCII unit folds to
};

const Tables& T() {
    // The tables are a function-local static, so they are built on first use, and C++ makes that
    // first initialisation thread-safe for concurrent scans.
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

// How common each byte is in ordinary text (higher: commoner), a fixed guess: the
// places of the search text to look for first are its rarest bytes.
constexpr std::array<unsigned char, 256> kByteFreq = [] {
    std::array<unsigned char, 256> f{};
    // Base tiers are: control bytes 10, other ASCII 100, the UTF-8 continuation range 80, two-byte
    // leads 70 and longer leads 50. The lines below then overwrite the values for letters,
    // whitespace, digits and punctuation. Lower case runs from 'e' at 250 down to 'z' at 150,
    // upper case from 'E' at 150 down to 'Z' at 100, and punctuation from '.' at 190 down by 4
    // each.
    for (int c = 0; c < 256; ++c) f[c] = c < 0x20 ? 10 : c < 0x80 ? 100 : c < 0xC0 ? 80 : c < 0xE0 ? 70 : 50;
    const char* order = "etaoinshrdlcumwfgypbvkjxqz";  // English letters, commonest first
    for (int i = 0; order[i]; ++i) {
        const int lower = order[i];
        f[lower] = (unsigned char)(250 - 4 * i);
        f[lower - 32] = (unsigned char)(150 - 2 * i);
    }
    f[' '] = 255, f['\n'] = 200, f['\t'] = 170, f['\r'] = 150, f[0] = 60;
    for (int c = '0'; c <= '9'; ++c) f[c] = 140;
    f['0'] = f['1'] = 160;
    const char* punct = ".,-_()\"'=/;:*<>{}[]#!+&?\\|%$@^~`";  // commoner first
    for (int i = 0; punct[i]; ++i) f[(unsigned char)punct[i]] = (unsigned char)(190 - 4 * i);
    f[0xC2] = f[0xC3] = 120;  // leads of Latin-1 letters in UTF-8
    return f;
}();

// Checks the first count bytes of the probe one by one; PickProbes keeps count at four or fewer.
bool InSet(const Probe& p, unsigned char c) {
    for (int k = 0; k < p.count; ++k)
        if (p.bytes[std::size_t(k)] == c) return true;
    return false;
}

// Means "no place" in PickProbes and "stop scanning" when a verify callback returns it.
constexpr std::size_t kEnd = ~std::size_t(0);

#if defined(__SSE2__)
// Lanes of v that equal any of the first C broadcast bytes come out 0xFF; all other lanes come out
// 0.
template <int C>
inline __m128i AnyOf(__m128i v, const __m128i* sets) {
    __m128i m = _mm_cmpeq_epi8(v, sets[0]);
    for (int k = 1; k < C; ++k) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, sets[k]));
    return m;
}
#endif

// Calls verify(p), in increasing order, for each start p in [0, n - len] where both
// probes' bytes stand (every start when the probes are not usable); verify returns the
// first start worth trying after it, or kEnd to stop. Stop is looked at between blocks.
template <int C, class Verify>
void ForCandidates(const unsigned char* s, std::size_t n, std::size_t len, const Probes& pr,
                   const std::stop_token& stop, Verify&& verify) {
    // Does nothing for an empty needle or one longer than the text. last is the final start at
    // which the needle still fits.
    if (len == 0 || len > n) return;
    const std::size_t last = n - len;
    const std::size_t block = std::max<std::size_t>(g_blockSize.load(), 16);
    // Unusable probes make every start a candidate, and the SIMD loop is then skipped.
    const bool all = !pr.Usable();
    const std::size_t oa = pr.a.offset, ob = pr.b.offset;
#if defined(__SSE2__)
    // A 16-byte load at p + oa or p + ob stays inside the text only while p + max(oa, ob) + 16 <=
    // n, and the loop below checks this on every step.
    const std::size_t reach = std::max(oa, ob) + 16;
    __m128i va[C], vb[C];
    for (int k = 0; k < C; ++k) {
        // A set shorter than C repeats its last byte to fill the C vectors, which leaves the
        // matches unchanged. A count of 0 reads the first byte, but then all is set and the
        // vectors go unused.
        va[k] = _mm_set1_epi8(char(pr.a.bytes[std::size_t(std::min(k, std::max(pr.a.count, 1) - 1))]));
        vb[k] = _mm_set1_epi8(char(pr.b.bytes[std::size_t(std::min(k, std::max(pr.b.count, 1) - 1))]));
    }
#endif
    // next is the first start that verify still wants. It carries across blocks, so starts inside
    // an accepted match are passed over.
    std::size_t next = 0;
    for (std::size_t p = 0; p <= last;) {
        if (stop.stop_requested()) return;
        // A block ends at most block starts further on. Stop is checked once per block, so a stop
        // request takes effect within one block.
        const std::size_t blockEnd = std::min(last + 1, p + block);
#if defined(__SSE2__)
        // Tests sixteen starts at a time: bit i is set when the byte at p+i+oa is in probe a's set
        // and the byte at p+i+ob is in probe b's. The loop stops short of the block's end and of
        // any load past the text, and the scalar loop finishes the rest.
        for (; !all && p + 16 <= blockEnd && p + reach <= n; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + oa));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + ob));
            unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(AnyOf<C>(x, va), AnyOf<C>(y, vb))));
            while (bits) {
                // ctz takes the lowest set bit first, which keeps starts in increasing order; bits
                // &= bits - 1 then clears that bit.
                const std::size_t q = p + std::size_t(__builtin_ctz(bits));
                bits &= bits - 1;
                if (q < next) continue;
                next = verify(q);
                if (next == kEnd) return;
            }
        }
#endif
        for (; p < blockEnd; ++p) {
            // Applies the same test one byte at a time. It also covers every start when the probes
            // are unusable or SSE2 is absent.
            if (p < next || !(all || (InSet(pr.a, s[p + oa]) && InSet(pr.b, s[p + ob])))) continue;
            next = verify(p);
            if (next == kEnd) return;
        }
    }
}

template <class Verify>
void ForCandidates(const unsigned char* s, std::size_t n, std::size_t len, const Probes& pr,
                   const std::stop_token& stop, Verify&& verify) {
    // C is the larger of the two set sizes; both 0 (unusable probes) and 4 take the four-vector
    // version.
    switch (std::max(pr.a.count, pr.b.count)) {
        case 1: return ForCandidates<1>(s, n, len, pr, stop, verify);
        case 2: return ForCandidates<2>(s, n, len, pr, stop, verify);
        case 3: return ForCandidates<3>(s, n, len, pr, stop, verify);
        default: return ForCandidates<4>(s, n, len, pr, stop, verify);
    }
}

// True for a folded ASCII unit that no unit at or above 0x80 folds to. In UTF-8 such a byte can
// then only come from an ASCII character, which lets FindUtf8Folded anchor on plain bytes.
bool IsAsciiSafe(char16_t folded) { return folded < 0x80 && !T().nonAsciiTarget[folded]; }

// Decodes one valid UTF-8 sequence at p into one or two units; returns its length.
int DecodeUtf8(const unsigned char* p, const unsigned char* e, char16_t* units, int* n) {
    // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. Example: F0 9F 98 80 gives U+1F600, which is written as a surrogate pair
    // with n = 2.
    const unsigned c = p[0];
    char32_t cp;
    int len;
    if (c < 0x80) cp = c, len = 1;
    else if (c < 0xE0) cp = c & 0x1F, len = 2;
    else if (c < 0xF0) cp = c & 0x0F, len = 3;
    else cp = c & 0x07, len = 4;
    // A sequence cut off by e is decoded from the bytes present, so the returned length never
    // reaches past e.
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
    // Steps back over at most three continuation bytes and never below b; if no lead byte is
    // found, it returns the furthest byte reached.
    const unsigned char* q = p - 1;
    while (q > b && p - q < 4 && (*q & 0xC0) == 0x80) --q;
    return q;
}

}  // namespace

void SetScanBlockSize(std::size_t bytes) { g_blockSize = std::max<std::size_t>(bytes, 16); }

Probes PickProbes(const std::vector<std::vector<unsigned char>>& sets, Wide wide) {
    // A place's cost: how common its bytes are together. A UTF-16 high byte is mostly 0,
    // and any other is shared by the letters of a whole script.
    std::vector<int> cost(sets.size(), -1);
    // Each place i holds the bytes that may stand there. Duplicates are dropped, and a place with
    // no bytes or more than four keeps cost -1 and is never picked.
    for (std::size_t i = 0; i < sets.size(); ++i) {
        std::vector<unsigned char> set = sets[i];
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        if (set.empty() || set.size() > 4) continue;
        // In UTF-16 the high byte sits at odd places for little endian and at even places for big
        // endian. A 0 high byte costs 1000 and any other 200, while other places add up kByteFreq.
        // Example: case-sensitive UTF-8 "the" costs 't' 246, 'h' 222 and 'e' 250, so a is 'h' at
        // offset 1 and b is 't' at offset 0.
        const bool high = (wide == Wide::Le && i % 2 == 1) || (wide == Wide::Be && i % 2 == 0);
        int c = 0;
        for (unsigned char x : set) c += high ? (x == 0 ? 1000 : 200) : kByteFreq[x];
        cost[i] = c;
    }
    // Picks the cheapest place other than skip; on a tie the lower index wins.
    const auto pick = [&](std::size_t skip) {
        std::size_t best = kEnd;
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (cost[i] >= 0 && i != skip && (best == kEnd || cost[i] < cost[best])) best = i;
        return best;
    };
    const auto probe = [&](std::size_t i) {
        Probe p;
        p.offset = i;
        // Builds the probe from the original set and drops repeats through InSet.
        for (unsigned char x : sets[i])
            if (!InSet(p, x)) p.bytes[std::size_t(p.count++)] = x;
        return p;
    };
    Probes r;
    const std::size_t a = pick(kEnd);
    // With no usable place, the default Probes comes back.
    if (a == kEnd) return r;
    const std::size_t b = pick(a);
    r.a = probe(a);
    // With only one usable place, both probes use that same place.
    r.b = probe(b == kEnd ? a : b);
    return r;
}

Needle::Needle(const QString& text, bool matchCase) : m_matchCase(matchCase) {
    const Tables& t = T();
    m_units = text;
    // A case-insensitive needle is kept folded, and every comparison below folds the text side the
    // same way.
    if (!matchCase)
        for (QChar& c : m_units) c = QChar(Fold(c.unicode()));
    // True when every unit of the (possibly folded) needle is below 0x80.
    m_ascii = std::all_of(m_units.begin(), m_units.end(), [](QChar c) { return c.unicode() < 0x80; });
    // The needle's units in UTF-8; case-sensitive UTF-8 matching compares these bytes directly.
    m_utf8 = m_units.toUtf8();

    // 8-bit page: bytes whose characters fold alike share one representative.
    std::array<char16_t, 256> folded{};
    for (int b = 0; b < 256; ++b) folded[b] = matchCase ? t.cp1252[b] : Fold(t.cp1252[b]);
    // Each byte's representative is the lowest byte whose character is the same, folded when case
    // is ignored. Comparing representatives therefore matches bytes that differ only in case. The
    // search is quadratic over 256 bytes and runs once per needle.
    for (int b = 0; b < 256; ++b) {
        int r = b;
        for (int o = 0; o < b; ++o)
            if (folded[o] == folded[b]) { r = o; break; }
        m_rep8[b] = (unsigned char)r;
    }
    // Writes the needle as representatives. If any unit has no byte in the page, the 8-bit form is
    // left empty, and Run then finds nothing in 8-bit files.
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
        // Finds the longest run of ASCII-safe units, keeping the first on ties; i = j + 1 steps
        // over the unit that ended a run. Example: folded units A, a unit at or above 0x80, B, C
        // give the runs "A" and "BC", so m_run is "BC" and m_runPos is 2. With no safe unit the
        // run is empty.
        for (qsizetype i = 0; i < m_units.size();) {
            qsizetype j = i;
            while (j < m_units.size() && IsAsciiSafe(m_units[j].unicode())) ++j;
            if (j - i > bestLen) bestPos = i, bestLen = j - i;
            i = j + 1;
        }
        m_runPos = bestPos;
        m_run = m_units.mid(bestPos, bestLen).toLatin1();
    }

    using Sets = std::vector<std::vector<unsigned char>>;
    Sets sets8;
    // Case-sensitive probes come from the UTF-8 bytes and folded ones from the run. In the run, an
    // A-Z byte also accepts the byte 32 above it, its lower case.
    for (char c : std::as_const(matchCase ? m_utf8 : m_run)) {
        const auto u = (unsigned char)c;
        sets8.push_back(u >= 'A' && u <= 'Z' && !matchCase ? std::vector<unsigned char>{u, (unsigned char)(u + 32)}
                                                           : std::vector<unsigned char>{u});
    }
    m_probe8 = PickProbes(sets8);

    // UTF-16: each unit may be any unit that folds to it.
    std::vector<std::vector<char16_t>> alike(std::size_t(m_units.size()));
    if (matchCase) {
        for (qsizetype i = 0; i < m_units.size(); ++i) alike[std::size_t(i)] = {m_units[i].unicode()};
    } else {
        // One pass over the fold table, whatever the length of the text.
        std::vector<bool> inText(0x10000);
        for (QChar c : std::as_const(m_units)) inText[c.unicode()] = true;
        std::unordered_map<char16_t, std::vector<char16_t>> classes;
        // Classes are gathered only for units that occur in the text. A class stops growing at
        // five members, which is enough to know that it exceeds the four bytes a probe can hold.
        for (unsigned u = 0; u < 0x10000; ++u) {
            const char16_t f = t.fold[u];
            if (!inText[f]) continue;
            std::vector<char16_t>& members = classes[f];
            if (members.size() <= 4) members.push_back(char16_t(u));
        }
        for (qsizetype i = 0; i < m_units.size(); ++i) alike[std::size_t(i)] = classes[m_units[i].unicode()];
    }
    Sets le, be;
    for (const std::vector<char16_t>& units : alike) {
        std::vector<unsigned char> lo, hi;
        for (char16_t u : units) lo.push_back((unsigned char)(u & 0xFF)), hi.push_back((unsigned char)(u >> 8));
        // The emptied sets make PickProbes skip just this unit's two places, not the whole needle.
        if (units.size() > 4) lo.clear(), hi.clear();  // too many to look for
        // Little endian puts each unit's low byte first and big endian its high byte, so places 2i
        // and 2i+1 follow the file's byte order.
        le.push_back(lo), le.push_back(hi);
        be.push_back(hi), be.push_back(lo);
    }
    m_probeLe = PickProbes(le, Wide::Le);
    m_probeBe = PickProbes(be, Wide::Be);

    Sets sets1252;
    for (char c : std::as_const(m_8bit)) {
        std::vector<unsigned char> set;
        // Collects, for each needle byte, every byte that shares its representative; more than
        // four makes that place unusable.
        for (int x = 0; x < 256; ++x)
            if (m_rep8[std::size_t(x)] == (unsigned char)c) set.push_back((unsigned char)x);
        sets1252.push_back(set);
    }
    m_probe8bit = PickProbes(sets1252);
}

// Holds the state of one scan of one file. fmt and lo can change once, in Emit, when pending is
// resolved.
struct Scanner {
    const Needle& n;
    const unsigned char* b;  // the text after any byte-order mark
    std::size_t size;
    int fmt;                 // kFmtUtf8 (valid UTF-8), kFmtAnsi, kFmtUnicode, kFmtUnicodeBE
    const std::function<bool(QString&&)>& onMatch;
    const std::stop_token& stop;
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
        // at must be above lo. In UTF-16 each unit counts on its own, so a surrogate pair takes
        // two steps. In UTF-8 a four-byte sequence counts as two units, and the line-break test
        // looks at the sequence's first byte.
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
        // Mirrors Before in the forward direction; the UTF-8 length comes from DecodeUtf8, bounded
        // by the end of the text.
        if (fmt == KvFile::kFmtUtf8) {
            char16_t u[2];
            int nu = 0;
            *len = std::size_t(DecodeUtf8(b + at, b + size, u, &nu)), *units = nu;
            return b[at] == '\r' || b[at] == '\n';
        }
        *len = 1, *units = 1;
        return b[at] == '\r' || b[at] == '\n';
    }

    // Nothing but ASCII within reach of the line of a match: it reads the same in
    // UTF-8 and the 8-bit page, and the whole file need not be checked to tell which.
    bool AsciiAround(std::size_t start, std::size_t end) const {
        constexpr std::size_t reach = std::size_t(kContext);  // bytes of the longest ASCII context
        // If every byte within 50 of the match is ASCII, the context reads the same in both
        // decodings, since it holds at most 50 one-byte characters per side. Example: a match at
        // bytes 100 to 105 checks bytes 50 up to 155.
        const std::size_t from = start > reach ? start - reach : 0;
        const std::size_t to = std::min(size, end + reach);
        for (std::size_t i = from; i < to; ++i)
            if (b[i] & 0x80) return false;
        return true;
    }

    bool Emit(std::size_t start, std::size_t end) {
        // The first match with non-ASCII bytes nearby settles the format for the rest of the scan:
        // valid UTF-8 after an optional UTF-8 byte-order mark, otherwise the 8-bit page. The
        // mark's bytes are still in b here, so lo is moved past them to keep them out of the
        // context.
        if (pending && !AsciiAround(start, end)) {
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
        // Walks back one character at a time. It stops at lo, at 50 units, at a line break (which
        // is left out), or before a character whose units would go past 50.
        while (from > lo && pre < kContext) {
            if (Before(from, &len, &units) || pre + units > kContext) break;
            from -= len, pre += units;
        }
        const QString match = Decode(start, end);
        // What follows is capped both at 50 and by what remains of the 260-unit line.
        const qsizetype budget = std::min(kContext, std::max<qsizetype>(0, kLineBudget - pre - match.size()));
        std::size_t to = end;
        qsizetype post = 0;
        while (to < size && post < budget) {
            // Also stops at a line break, at the budget, and before a character that would run
            // past the end of the text.
            if (After(to, &len, &units) || post + units > budget || to + len > size) break;
            to += len, post += units;
        }
        QString line;
        // Context and match are escaped, and only the match sits in link 1. If onMatch returns
        // false, the scan ends.
        if (from < start) line += u"<t>" + html::EscapeHTML(Decode(from, start)) + u"</t>";
        line += u"<a1><t>" + html::EscapeHTML(match) + u"</t></a1>";
        if (to > end) line += u"<t>" + html::EscapeHTML(Decode(end, to)) + u"</t>";
        return onMatch(std::move(line));
    }

    // Every match of what (len bytes), not overlapping; same(p) checks a candidate start.
    template <class Same>
    void Find(std::size_t len, const Probes& probes, Same&& same) {
        ForCandidates(b, size, len, probes, stop, [&](std::size_t p) {
            // A failed candidate resumes at the next byte, and a match resumes after its end, so
            // matches never overlap.
            if (!same(p)) return p + 1;
            if (!Emit(p, p + len) || stop.stop_requested()) return kEnd;
            return p + len;
        });
    }

    // Case-insensitive UTF-8: needle units [from, n) against the text from byte at.
    bool MatchForward(std::size_t at, qsizetype from, std::size_t* end) const {
        const QString& u = n.m_units;
        qsizetype i = from;
        // Compares folded text units with the needle's units from index from on, one character at
        // a time. A surrogate pair that would run past the needle's end fails. On success, end is
        // the byte just past the last character compared.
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
        // Works like MatchForward in reverse: each character's units are compared last first
        // against the needle's units before index to.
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
        // An empty run means the needle has no ASCII-safe unit. Each character start is then tried
        // with a full forward match, stepping by the lead byte's length after a miss and past the
        // match after a hit.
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
        const auto* r = reinterpret_cast<const unsigned char*>(run.constData());
        // Candidates are places where the run's bytes stand, with a-z read as A-Z. The needle's
        // part before the run is matched backward from q and the rest forward from the run's end.
        // Each candidate returns q + 1, so the test start >= lastEnd is what drops a match that
        // overlaps the previous one.
        ForCandidates(b, size, nl, n.m_probe8, stop, [&](std::size_t q) {
            for (std::size_t i = 0; i < nl; ++i) {
                const unsigned char c = b[q + i];
                if ((c >= 'a' && c <= 'z' ? c - 32 : c) != r[i]) return q + 1;
            }
            std::size_t start = 0, end = 0;
            if (MatchBackward(q, n.m_runPos, &start) && start >= lastEnd &&
                MatchForward(q + nl, n.m_runPos + run.size(), &end)) {
                if (!Emit(start, end) || stop.stop_requested()) return kEnd;
                lastEnd = end;
            }
            return q + 1;
        });
    }

    void Run() {
        const bool mc = n.m_matchCase;
        if (Utf16()) {
            const bool be = fmt == KvFile::kFmtUnicodeBE;
            const QString& units = n.m_units;
            // In UTF-16 the needle takes two bytes per unit, and a start must be even, counted
            // from b.
            Find(std::size_t(units.size()) * 2, be ? n.m_probeBe : n.m_probeLe, [&](std::size_t p) {
                if (p % 2) return false;
                for (qsizetype i = 0; i < units.size(); ++i) {
                    const char16_t u = Unit(p + 2 * std::size_t(i));
                    if ((mc ? u : Fold(u)) != units[i].unicode()) return false;
                }
                return true;
            });
        } else if (fmt == KvFile::kFmtUtf8) {
            // Case-insensitive UTF-8 has its own search; case-sensitive UTF-8 is a plain byte
            // compare against the UTF-8 needle.
            if (!mc) return FindUtf8Folded();
            const QByteArray& what = n.m_utf8;
            Find(std::size_t(what.size()), n.m_probe8,
                 [&](std::size_t p) { return std::memcmp(b + p, what.constData(), std::size_t(what.size())) == 0; });
        } else {
            // An empty 8-bit form means the needle has a character the page lacks, so nothing can
            // match. Otherwise bytes are compared by representative.
            if (n.m_8bit.isEmpty()) return;
            const QByteArray& what = n.m_8bit;
            const auto& rep = n.m_rep8;
            Find(std::size_t(what.size()), n.m_probe8bit, [&](std::size_t p) {
                for (qsizetype i = 0; i < what.size(); ++i)
                    if (rep[b[p + std::size_t(i)]] != (unsigned char)what[i]) return false;
                return true;
            });
        }
    }
};

int ScanBytes(const Needle& needle, QByteArrayView bytes, const std::function<bool(QString&&)>& onMatch,
              const std::stop_token& stop) {
    int bom = 0;
    // bom receives the length of any byte-order mark; kFmtOther comes back without a scan.
    int fmt = KvFile::SniffTextFmt(bytes.first(std::min(bytes.size(), kHeadBytes)), bytes.size(), &bom);
    if (fmt == KvFile::kFmtOther) return fmt;
    bool pending = false;
    if (fmt == KvFile::kFmtAnsi) {
        // UTF-8 or the 8-bit page: the whole file decides, as in the editor. A text of
        // ASCII letters that no other letter folds to is the same bytes in both; then
        // only a match (its context) needs the answer.
        pending = needle.SameIn8Bit();
        // When the choice matters now, the whole file after the mark decides. The mark is skipped
        // only for UTF-8; while pending it stays in the bytes, and Emit handles it.
        if (!pending) fmt = KvFile::IsValidUtf8(bytes.sliced(bom)) ? KvFile::kFmtUtf8 : KvFile::kFmtAnsi;
        if (pending || fmt != KvFile::kFmtUtf8) bom = 0;
    }
    // An empty needle returns the format without scanning.
    if (needle.Empty()) return fmt;
    Scanner s{needle, reinterpret_cast<const unsigned char*>(bytes.data()) + bom,
              std::size_t(bytes.size() - bom), pending ? KvFile::kFmtUtf8 : fmt, onMatch, stop};
    s.pending = pending;
    s.Run();
    // Returns the format as it stood when the scan ended; if pending was never resolved, this
    // stays UTF-8.
    return s.fmt;
}

}  // namespace QuickFind

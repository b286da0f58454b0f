/*
 * Splits names and masks into characters, each a whole UTF-8 sequence or a stray byte, matches
 * wildcard masks against them, proposes a merged mask for a set of names, and maps names through
 * To masks. Matching runs in Matcher, a recursive search that remembers failed states; MatchUnits
 * adds the rule for names without an extension and, for star-for-star renames, collects what each
 * '*' and '?' covered. RenameMask::Apply either builds base and extension separately from the To
 * mask through ExpandPart or fills the To mask's wildcards with those captures.
 */
#include "corelib/fileop/NameMask.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>

namespace {

using Units = std::vector<QByteArrayView>;

bool IsCont(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// One unit per UTF-8 sequence; a byte that does not start a complete one is a unit of
// its own, so that every name splits and joins back to the same bytes.
Units Split(QByteArrayView s) {
    Units units;
    units.reserve(std::size_t(s.size()));
    for (qsizetype i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        qsizetype len = 1;
        // Leads C0, C1 and F5 to FF, and bytes 80 to BF, stay single-byte units; "é" (C3 A9) is
        // one unit, while C3 followed by 'a' gives two.
        if (lead >= 0xC2 && lead <= 0xDF)
            len = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            len = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            len = 4;
        if (len > 1) {
            // A sequence cut short by the end of the name, or with a byte that is not a
            // continuation, falls back to its lead byte alone.
            if (i + len > s.size()) len = 1;
            for (qsizetype k = 1; k < len; ++k)
                if (!IsCont(s[i + k])) {
                    len = 1;
                    break;
                }
        }
        // Units are views into s, so the caller's buffer must outlive them.
        units.push_back(s.sliced(i, len));
        i += len;
    }
    return units;
}

bool SameChar(QByteArrayView a, QByteArrayView b) {
    if (a == b) return true;
    if (a.size() == 1 && b.size() == 1) {
        // Only ASCII letters fold; any other single byte matches only itself.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a[0]) == lower(b[0]);
    }
    // A single byte never equals a multi-byte character.
    if (a.size() == 1 || b.size() == 1) return false;
    // Multi-byte characters compare through QString's case folding, so "É" matches "é".
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool Is(QByteArrayView u, char c) {
    return u.size() == 1 && u[0] == c;
}

// Leftmost match, '*' taking as little as it can. Failed states are remembered, so a
// mask full of stars stays quadratic.
class Matcher {
public:
    // m_failed holds one flag per pair of mask position and name position, with an extra row and
    // column for the end of each.
    Matcher(const Units& mask, std::size_t maskLen, const Units& name)
        : m_mask(mask),
          m_maskLen(maskLen),
          m_name(name),
          m_failed((maskLen + 1) * (name.size() + 1), false) {}

    bool Run(std::vector<QByteArrayView>* caps) { return Match(0, 0, caps); }

private:
    QByteArrayView Span(std::size_t from, std::size_t to) const {
        if (from == to) return {};
        const char* begin = m_name[from].data();
        const char* end = m_name[to - 1].data() + m_name[to - 1].size();
        // Units are adjacent slices of one buffer, so the first unit's start and the last unit's
        // end bound the whole run.
        return QByteArrayView(begin, end - begin);
    }

    bool Match(std::size_t mi, std::size_t ni, std::vector<QByteArrayView>* caps) {
        // maskLen may stop short of the full mask, so MatchUnits can match a prefix of it.
        if (mi == m_maskLen) return ni == m_name.size();
        const std::size_t key = mi * (m_name.size() + 1) + ni;
        if (m_failed[key]) return false;
        const QByteArrayView c = m_mask[mi];
        if (Is(c, '*')) {
            // Trying k from ni upward gives each star the shortest text that still lets the rest
            // match.
            for (std::size_t k = ni; k <= m_name.size(); ++k) {
                // Captures are pushed before the recursive call and popped on failure, so on
                // success caps holds one entry per wildcard on the matching path, in mask order.
                if (caps) caps->push_back(Span(ni, k));
                if (Match(mi + 1, k, caps)) return true;
                if (caps) caps->pop_back();
            }
        } else if (Is(c, '?')) {
            if (ni < m_name.size()) {
                if (caps) caps->push_back(m_name[ni]);
                if (Match(mi + 1, ni + 1, caps)) return true;
                if (caps) caps->pop_back();
            }
        } else if (ni < m_name.size() && SameChar(c, m_name[ni])) {
            if (Match(mi + 1, ni + 1, caps)) return true;
        }
        // A state fails the same way whatever came before it, so it is never explored twice and
        // the work stays bounded by the table size.
        m_failed[key] = true;
        return false;
    }

    const Units& m_mask;
    std::size_t m_maskLen;
    const Units& m_name;
    std::vector<bool> m_failed;
};

// Matches, with the rule for names without an extension: a mask ending in ".*" or "."
// also matches when the part before that matches the whole name (that last star then
// captures nothing).
bool MatchUnits(const Units& mask, const Units& name, std::vector<QByteArrayView>* caps) {
    if (Matcher(mask, mask.size(), name).Run(caps)) return true;
    if (caps) caps->clear();
    const std::size_t n = mask.size();
    // Example: "*.*" against "README" fails in full, then "*" matches "README" and an empty
    // capture stands for the last star, giving ["README", ""].
    if (n >= 2 && Is(mask[n - 2], '.') && Is(mask[n - 1], '*')) {
        if (!Matcher(mask, n - 2, name).Run(caps)) return false;
        if (caps) caps->push_back({});
        return true;
    }
    // The mask "a." thus also matches the name "a".
    return n >= 1 && Is(mask[n - 1], '.') && Matcher(mask, n - 1, name).Run(caps);
}

QByteArray Counter(int counter, qsizetype width) {
    // rightJustified does not truncate: 7 with width 3 gives "007", 1234 with width 2 gives
    // "1234".
    return QByteArray::number(counter).rightJustified(width, '0');
}

// The length of the run of '#' starting at i.
qsizetype HashRun(const Units& u, std::size_t i) {
    std::size_t k = i;
    while (k < u.size() && Is(u[k], '#')) ++k;
    return qsizetype(k - i);
}

QByteArray ExpandPart(const QByteArray& maskPart, const QByteArray& namePart, int counter) {
    const Units mask = Split(maskPart);
    const Units name = Split(namePart);
    QByteArray out;
    for (std::size_t i = 0; i < mask.size();) {
        const QByteArrayView c = mask[i];
        if (Is(c, '*')) {
            out += namePart;
        } else if (Is(c, '?')) {
            // i is the mask position, so '?' at position 2 takes the name's third character, and
            // nothing when the name is shorter.
            if (i < name.size()) out += name[i];
        } else if (Is(c, '#') && counter >= 0) {
            const qsizetype run = HashRun(mask, i);
            // "IMG_###" with counter 5 gives "IMG_005", the whole run consumed at once; with the
            // counter off, '#' goes to the literal branch.
            out += Counter(counter, run);
            i += std::size_t(run);
            continue;
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

}  // namespace

NameParts ParsePath(const QByteArray& name) {
    const qsizetype dot = name.lastIndexOf('.');
    // No dot, or only a leading one, leaves everything in base; "a." gives base "a", an empty
    // extension and hasDot.
    if (dot <= 0) return {name, {}, false};
    return {name.first(dot), name.sliced(dot + 1), true};
}

QByteArray UpdateMask(const QByteArray& mask, const QByteArray& part, bool extension) {
    if (mask == part) return mask;
    // Extensions name a type: '?' patterns across types would only confuse.
    if (extension || mask.contains('*')) return "*";
    const Units m = Split(mask);
    const Units p = Split(part);
    if (m.size() != p.size()) return "*";
    QByteArray out;
    // Characters compare byte for byte here, so case differences also become '?': "img1" and
    // "img2" give "img?", and "img?" with "img3" stays "img?".
    for (std::size_t i = 0; i < m.size(); ++i)
        out += (Is(m[i], '?') || m[i] != p[i]) ? QByteArrayView("?") : m[i];
    return out;
}

QByteArray MergedMask(const std::vector<QByteArray>& names) {
    if (names.empty()) return "*.*";
    NameParts first = ParsePath(names.front());
    // Example: "a1.txt" and "a2.txt" merge to "a?.txt"; "a.txt" and "b.jpg" to "?.*".
    QByteArray base = first.base, ext = first.ext;
    bool anyDot = first.hasDot;
    for (std::size_t i = 1; i < names.size(); ++i) {
        const NameParts p = ParsePath(names[i]);
        base = UpdateMask(base, p.base, false);
        ext = UpdateMask(ext, p.ext, true);
        anyDot = anyDot || p.hasDot;
    }
    QByteArray mask = base;
    // With all extensions empty but a dot in some name, the mask keeps the dot, as in "?." for
    // "a." and "b".
    if (!ext.isEmpty())
        mask += '.' + ext;
    else if (anyDot)
        mask += '.';
    // An empty mask, as from empty names, becomes "*.*".
    return mask.isEmpty() ? QByteArray("*.*") : mask;
}

bool IsValidItemName(const QByteArray& name) {
    return !name.isEmpty() && name.size() <= 255 && name != "." && name != ".." &&
           !name.contains('/') && !name.contains('\0');
}

bool MatchesMask(const QByteArray& name, const QByteArray& mask) {
    return MatchUnits(Split(mask), Split(name), nullptr);
}

RenameMask::RenameMask(const QByteArray& to) : m_to(to) {
    // Any '#' counts, even one that Apply keeps literal when the counter is off.
    m_usesCounter = to.contains('#');
}

RenameMask::RenameMask(const QByteArray& to, const QByteArray& from) : RenameMask(to) {
    m_from = from;
    m_starForStar = true;
}

std::optional<QByteArray> RenameMask::Apply(const QByteArray& name, int counter) const {
    if (!m_starForStar) {
        const NameParts mask = ParsePath(m_to);
        const NameParts src = ParsePath(name);
        const QByteArray base = ExpandPart(mask.base, src.base, counter);
        // A To mask without a dot drops the name's extension.
        if (!mask.hasDot) return base;
        const QByteArray ext = ExpandPart(mask.ext, src.ext, counter);
        // An empty extension keeps the dot only when the source had one and the mask's extension
        // is empty or a bare star: "a." under "*.*" gives "a.", "README" gives "README".
        if (!ext.isEmpty()) return base + '.' + ext;
        // "a." stays "a." under "*.*".
        if (src.hasDot && (mask.ext.isEmpty() || mask.ext == "*")) return base + '.';
        return base;
    }

    const Units from = Split(m_from);
    const Units src = Split(name);
    std::vector<QByteArrayView> caps;
    if (!MatchUnits(from, src, &caps)) return std::nullopt;

    const Units to = Split(m_to);
    QByteArray out;
    std::size_t next = 0;
    qsizetype literalDotEnd = -1;  // where a literal '.' of the mask ended the result
    bool emptyAfterDot = false;
    for (std::size_t i = 0; i < to.size();) {
        const QByteArrayView c = to[i];
        if (Is(c, '*') || Is(c, '?')) {
            // A To wildcard beyond the captures adds nothing but still consumes a capture
            // position.
            if (next < caps.size()) out += caps[next];
            ++next;
            // The capture added nothing right after a literal dot, so that dot may end up
            // trailing.
            if (out.size() == literalDotEnd) emptyAfterDot = true;
        } else if (Is(c, '#') && counter >= 0) {
            const qsizetype run = HashRun(to, i);
            out += Counter(counter, run);
            i += std::size_t(run);
            continue;
        } else {
            out += c;
            if (Is(c, '.')) {
                literalDotEnd = out.size();
                emptyAfterDot = false;
            }
        }
        ++i;
    }
    // "*.*" on "README" (matched through the ".*" rule) gives "README", not "README.".
    if (emptyAfterDot && out.size() == literalDotEnd && !name.endsWith('.')) out.chop(1);
    // A trailing dot has been removed above only when nothing followed it and the name did not
    // itself end in a dot.
    return out;
}

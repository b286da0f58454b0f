/*
 * Matches file names against include and exclude lists of shell-style patterns, ignoring case.
 * SetFilters splits each text on any separator character and compiles every piece into a kind
 * (never, all, literal, suffix or wildcard) whose text is case-folded once; matching then folds
 * each name character as it compares. Match accepts a name that hits some include pattern, or any
 * name when there are none, and no exclude pattern.
 */
#include "corelib/Filter.h"

#include <algorithm>

namespace {

inline char16_t Fold(char16_t c) {
    // ASCII letters are lowered directly; other UTF-16 units go through Qt's per-character case
    // folding.
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

QString Folded(QStringView s) {
    QString out(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) out[i] = QChar(Fold(s[i].unicode()));
    return out;
}

// How many units '?' takes: a whole character, also when it needs two.
inline qsizetype UnitLength(QStringView s, qsizetype i) {
    return i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

// A folded pattern against a name. A star is taken back one character at a time (the
// last star only), which is enough for '*' and '?' and needs no memory.
bool Glob(QStringView pattern, QStringView name) {
    qsizetype p = 0, n = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char16_t c = pattern[p].unicode();
            if (c == u'*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (c == u'?') {
                ++p;
                n += UnitLength(name, n);
                continue;
            }
            if (c == Fold(name[n].unicode())) {
                ++p;
                ++n;
                continue;
            }
        }
        // On a mismatch, go back to just after the last star and let it swallow one more name
        // character. For *b against abb: the star takes nothing and a fails, the star takes a and
        // b matches, the pattern ends early, the star takes ab and the last b matches.
        if (starP < 0) return false;
        p = starP;
        starN += UnitLength(name, starN);
        n = starN;
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// True when there is no dot or only a leading one, so .bashrc counts as having no extension.
bool HasNoExtension(QStringView name) { return name.lastIndexOf(u'.') <= 0; }

}  // namespace

Filter::Filter(const QString& include, const QString& exclude, const QString& separators)
    : m_separators(separators.isEmpty() ? QStringLiteral(";") : separators) {
    SetFilters(include, exclude);
}

void Filter::SetFilters(const QString& include, const QString& exclude) {
    m_includeText = include.trimmed();
    m_excludeText = exclude.trimmed();
    m_include = Compile(m_includeText);
    m_exclude = Compile(m_excludeText);
}

void Filter::GetFilters(QString* include, QString* exclude) const {
    if (include) *include = m_includeText;
    if (exclude) *exclude = m_excludeText;
}

std::vector<Filter::Pattern> Filter::Compile(const QString& text) const {
    std::vector<Pattern> out;
    qsizetype start = 0;
    // i runs one past the end so the last piece is flushed; empty pieces vanish, so *.txt; ;a
    // yields two patterns.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !m_separators.contains(text[i])) continue;
        const QStringView one = QStringView(text).sliced(start, i - start).trimmed();
        if (!one.isEmpty()) out.push_back(CompileOne(one));
        start = i + 1;
    }
    return out;
}

Filter::Pattern Filter::CompileOne(QStringView pattern) {
    Pattern p;
    // POSIX names never contain a slash or NUL, so such a pattern is compiled to match nothing.
    if (pattern.contains(u'/') || pattern.contains(QChar(0))) {
        p.kind = Kind::Never;
        return p;
    }
    const bool allStars = std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c == u'*'; });
    if (allStars || pattern == u"*.*") {
        p.kind = Kind::All;
        return p;
    }
    const QStringView rest = pattern.sliced(1);
    const bool endsWithDot = pattern.endsWith(u'.');
    const bool wild = pattern.contains(u'*') || pattern.contains(u'?');
    // No wildcard and no trailing dot means an exact folded comparison; a single leading star with
    // no other wildcard, like *.txt, becomes a tail comparison; everything else goes through Glob.
    if (!wild && !endsWithDot) {
        p.kind = Kind::Literal;
        p.folded = Folded(pattern);
    } else if (pattern.startsWith(u'*') && !rest.contains(u'*') && !rest.contains(u'?') && !endsWithDot) {
        p.kind = Kind::Suffix;
        p.folded = Folded(rest);
    } else {
        p.kind = Kind::Wild;
        p.folded = Folded(pattern);
    }
    return p;
}

bool Filter::MatchPattern(const Pattern& p, QStringView name) {
    switch (p.kind) {
        case Kind::Never:
            return false;
        case Kind::All:
            return true;
        case Kind::Literal:
        case Kind::Suffix: {
            const qsizetype n = p.folded.size();
            // Literal needs equal length, while Suffix only compares the last n units, so *.txt
            // also matches .txt itself.
            if (name.size() < n || (p.kind == Kind::Literal && name.size() != n)) return false;
            const QStringView tail = name.sliced(name.size() - n);
            for (qsizetype i = 0; i < n; ++i)
                if (Fold(tail[i].unicode()) != p.folded[i].unicode()) return false;
            return true;
        }
        case Kind::Wild: {
            const QStringView f(p.folded);
            if (Glob(f, name)) return true;
            // Fallbacks for dotted patterns: a*.* also matches abc through a*, and abc. matches
            // abc (no extension) but not abc.txt.
            if (f.endsWith(u".*")) return Glob(f.chopped(2), name);
            if (f.endsWith(u'.')) return HasNoExtension(name) && Glob(f.chopped(1), name);
            return false;
        }
    }
    return false;
}

bool Filter::MatchesAny(const std::vector<Pattern>& list, QStringView name) {
    for (const Pattern& p : list)
        if (MatchPattern(p, name)) return true;
    return false;
}

bool Filter::Match(QStringView name) const {
    // An empty include list admits every name; the exclude list is checked last and always wins.
    if (!m_include.empty() && !MatchesAny(m_include, name)) return false;
    return !MatchesAny(m_exclude, name);
}

bool Filter::MatchOne(QStringView pattern, QStringView name) {
    const QStringView trimmed = pattern.trimmed();
    // A blank pattern matches nothing here, unlike an empty include list in Match, and separators
    // are not split on.
    return !trimmed.isEmpty() && MatchPattern(CompileOne(trimmed), name);
}

/*
 * Compares and searches UTF-16 text one code unit at a time under one of three case foldings.
 * EqualAt checks one position, IndexOf scans a range of starts with it, and FindNth calls IndexOf
 * repeatedly to count matches that do not overlap.
 */
#include "corelib/TextMatch.h"

#include <QChar>

namespace TextMatch {

char16_t FoldUpper(char16_t c) {
    // Simple mapping only: a code unit never grows into two.
    return QChar::toUpper(c);
}

namespace {

// Only a-z move down by 32 to A-Z; every other unit, accented letters included, stays as it is.
inline char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

inline char16_t Folded(char16_t c, Fold fold) {
    switch (fold) {
    case Fold::None: return c;
    case Fold::Ascii: return FoldAscii(c);
    case Fold::Upper: return FoldUpper(c);
    }
    return c;
}

}  // namespace

bool EqualAt(QStringView text, qsizetype pos, QStringView what, Fold fold) {
    if (pos < 0 || what.isEmpty() || pos > text.size() - what.size()) return false;
    const char16_t* t = text.utf16() + pos;
    const char16_t* w = what.utf16();
    for (qsizetype i = 0; i < what.size(); ++i)
        if (Folded(t[i], fold) != Folded(w[i], fold)) return false;
    return true;
}

qsizetype IndexOf(QStringView text, QStringView what, qsizetype from, qsizetype lastStart, Fold fold) {
    if (what.isEmpty() || from < 0) return -1;
    // When what is longer than text, lastStart goes negative and the next check returns -1.
    lastStart = std::min(lastStart, text.size() - what.size());
    if (from > lastStart) return -1;
    if (fold == Fold::None) {
        const qsizetype at = text.first(lastStart + what.size()).indexOf(what, from, Qt::CaseSensitive);
        return at;
    }
    const char16_t* t = text.utf16();
    const char16_t first = Folded(what.utf16()[0], fold);
    // The folded first unit is a cheap filter run before the full comparison.
    for (qsizetype pos = from; pos <= lastStart; ++pos)
        if (Folded(t[pos], fold) == first && EqualAt(text, pos, what, fold)) return pos;
    return -1;
}

qsizetype FindNth(QStringView text, QStringView what, qsizetype k, Fold fold) {
    if (k < 0) return -1;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = IndexOf(text, what, from, fold);
        if (at < 0 || k == 0) return at;
        --k;
        // Resuming after the whole match keeps matches apart: in "aaaa", "aa" is found at 0 and 2,
        // so k = 2 gives -1.
        from = at + what.size();
    }
}

}  // namespace TextMatch

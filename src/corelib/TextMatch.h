#pragma once

#include <QStringView>

// Finding a text in a text, code unit by code unit. The editor's own search and the
// hand-off from Quick Find both count matches here, so that "the k-th match" means the
// same thing to both.
namespace TextMatch {

enum class Fold {
    None,   // match case
    Ascii,  // only A-Z and a-z are the same letter in either case (the editor's Find)
    Upper,  // every code unit compared in its upper case (Quick Find)
};

// Quick Find's case folding of one code unit.
char16_t FoldUpper(char16_t c);

// True when what stands at pos of text.
bool EqualAt(QStringView text, qsizetype pos, QStringView what, Fold fold);

// The first start in [from, lastStart] where what matches, -1 for none. lastStart is
// clipped to where what still fits.
qsizetype IndexOf(QStringView text, QStringView what, qsizetype from, qsizetype lastStart, Fold fold);
inline qsizetype IndexOf(QStringView text, QStringView what, qsizetype from, Fold fold) {
    return IndexOf(text, what, from, text.size(), fold);
}

// The start of the k-th match from the beginning (k = 0 the first), counting matches
// that do not overlap; -1 when there are fewer.
qsizetype FindNth(QStringView text, QStringView what, qsizetype k, Fold fold);

}  // namespace TextMatch

#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

// The Quick Editor's search over its text: Find Next from the selection with the
// question to go on from the beginning, the k-th match for Quick Find's hand-off, and
// Replace All. Works on a plain text and offsets, so it needs no window.
namespace QESearch {

struct Range {
    qsizetype start = 0, end = 0;
    bool operator==(const Range&) const = default;
};

// Asked when the search reaches the end: true goes on from the beginning.
using AskWrap = std::function<bool()>;

enum class Outcome {
    Found,     // match holds the match
    NotFound,  // beep
    Declined,  // the user chose not to go on from the beginning: nothing more happens
};
struct Result {
    Outcome outcome = Outcome::NotFound;
    Range match;
    bool Ok() const { return outcome != Outcome::NotFound; }
};

// Find Next: from the end of the selection to the end of the text; without a match and
// unless the search started at offset 0, ask, and on Yes look again from the beginning
// for a match that ends at or before the selection's start.
Result FindNext(QStringView text, QStringView what, bool matchCase, Range sel, const AskWrap& ask);

// The k-th match (0 the first) from the start, matches not overlapping, counted with
// Quick Find's case folding when case does not matter.
Result FindOccurrence(QStringView text, QStringView what, bool matchCase, qsizetype k);

// Replacing acts only on a selection that is a match: a selection the user made
// around something else is never replaced.
bool SelectionMatches(QStringView text, Range sel, QStringView what, bool matchCase);

// Replace All from the selection (or from the caret): every match from there to the
// end, then, after one Yes, every match lying wholly before where it began. Text it
// inserted is never searched again. Matches are in the original text, ascending.
struct Plan {
    std::vector<Range> matches;
    qsizetype wrapCount = 0;  // how many of matches (at the front) lie before the origin
    bool asked = false;
};
Plan PlanReplaceAll(QStringView text, QStringView what, bool matchCase, Range sel, const AskWrap& ask);
// The text with the plan's matches replaced, and where the caret goes: after the last
// replacement made (the wrapped part is made last).
QString ApplyPlan(QStringView text, const Plan& plan, QStringView with, qsizetype* caret = nullptr);
qsizetype CaretAfterPlan(const Plan& plan, qsizetype withLength);

// What the Find dialog puts in its find box for a selected text: the part of its first
// line before any tab, CR or LF.
QString SeedText(QStringView selected);

// The question asked at the end of the text.
QString WrapQuestion();

}  // namespace QESearch

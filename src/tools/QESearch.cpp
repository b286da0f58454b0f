/*
 * Search over plain text and offsets. FindNext and PlanReplaceAll look forward from the selection,
 * then, once the AskWrap callback says yes, search the text before it with a limit so that no
 * wrapped match reaches past where the search began. The plan from PlanReplaceAll feeds ApplyPlan,
 * which rebuilds the text in one pass, and CaretAfterPlan, which maps the last replacement into
 * the new text.
 */
#include "tools/QESearch.h"

#include "corelib/TextMatch.h"

namespace QESearch {

namespace {

TextMatch::Fold EditorFold(bool matchCase) { return matchCase ? TextMatch::Fold::None : TextMatch::Fold::Ascii; }

}  // namespace

Result FindNext(QStringView text, QStringView what, bool matchCase, Range sel, const AskWrap& ask) {
    Result r;
    if (text.isEmpty() || what.isEmpty()) return r;
    const TextMatch::Fold fold = EditorFold(matchCase);
    // Starting at the selection's end steps over a match that is already selected.
    const qsizetype from = std::clamp<qsizetype>(sel.end, 0, text.size());
    qsizetype at = TextMatch::IndexOf(text, what, from, fold);
    if (at < 0) {
        // From 0 the whole text has already been searched, so there is nothing to wrap to and no
        // question is asked.
        if (from == 0) return r;
        // A missing callback counts as No and gives Declined, not NotFound.
        if (!ask || !ask()) {
            r.outcome = Outcome::Declined;
            return r;
        }
        // Only matches that end at or before where the search began.
        const qsizetype limit = std::clamp<qsizetype>(sel.start, 0, text.size()) - what.size();
        // limit is the last start allowed: with sel.start 10 and a 3-character what, it is 7.
        at = TextMatch::IndexOf(text, what, 0, limit, fold);
        if (at < 0) return r;
    }
    r.outcome = Outcome::Found;
    r.match = {at, at + what.size()};
    return r;
}

Result FindOccurrence(QStringView text, QStringView what, bool matchCase, qsizetype k) {
    Result r;
    if (text.isEmpty() || what.isEmpty()) return r;
    // Counting uses Upper folding rather than the editor's Ascii folding, so that the k-th match
    // is the one Quick Find counted.
    const qsizetype at =
        TextMatch::FindNth(text, what, k, matchCase ? TextMatch::Fold::None : TextMatch::Fold::Upper);
    if (at < 0) return r;
    r.outcome = Outcome::Found;
    r.match = {at, at + what.size()};
    return r;
}

bool SelectionMatches(QStringView text, Range sel, QStringView what, bool matchCase) {
    return sel.end - sel.start == what.size() && TextMatch::EqualAt(text, sel.start, what, EditorFold(matchCase));
}

Plan PlanReplaceAll(QStringView text, QStringView what, bool matchCase, Range sel, const AskWrap& ask) {
    Plan plan;
    if (text.isEmpty() || what.isEmpty()) return plan;
    const TextMatch::Fold fold = EditorFold(matchCase);
    // A selection that is itself a match is replaced too, so the plan starts at its start;
    // otherwise it starts at its end.
    const qsizetype origin = std::clamp<qsizetype>(
        SelectionMatches(text, sel, what, matchCase) ? sel.start : sel.end, 0, text.size());
    std::vector<Range> forward;
    // Each search resumes after the previous match, so matches never overlap: "aa" in "aaaa" is
    // found at 0 and 2.
    for (qsizetype at = TextMatch::IndexOf(text, what, origin, fold); at >= 0;
         at = TextMatch::IndexOf(text, what, at + what.size(), fold))
        forward.push_back({at, at + what.size()});
    if (origin > 0 && ask) {
        plan.asked = true;
        if (ask()) {
            // Wrapped matches end at or before origin, so none of them overlaps a forward match.
            const qsizetype limit = origin - what.size();
            for (qsizetype at = TextMatch::IndexOf(text, what, 0, limit, fold); at >= 0;
                 at = TextMatch::IndexOf(text, what, at + what.size(), limit, fold))
                plan.matches.push_back({at, at + what.size()});
        }
    }
    // Wrapped matches go first, which keeps the list ascending, as ApplyPlan's single pass needs.
    plan.wrapCount = qsizetype(plan.matches.size());
    plan.matches.insert(plan.matches.end(), forward.begin(), forward.end());
    return plan;
}

qsizetype CaretAfterPlan(const Plan& plan, qsizetype withLength) {
    if (plan.matches.empty()) return -1;
    // The last replacement made: the last wrapped one, else the last forward one.
    const qsizetype last = plan.wrapCount > 0 ? plan.wrapCount - 1 : qsizetype(plan.matches.size()) - 1;
    // Each earlier replacement shifts the last one by its length change: matches {2,5} and
    // {10,13}, wrapCount 0 and withLength 5 give shift 2 and a caret of 10 + 2 + 5 = 17.
    qsizetype shift = 0;
    for (qsizetype i = 0; i < last; ++i)
        shift += withLength - (plan.matches[size_t(i)].end - plan.matches[size_t(i)].start);
    return plan.matches[size_t(last)].start + shift + withLength;
}

QString ApplyPlan(QStringView text, const Plan& plan, QStringView with, qsizetype* caret) {
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (const Range& m : plan.matches) {
        out.append(text.sliced(pos, m.start - pos));
        out.append(with);
        pos = m.end;
    }
    out.append(text.sliced(pos));
    if (caret) *caret = CaretAfterPlan(plan, with.size());
    return out;
}

QString SeedText(QStringView selected) {
    qsizetype n = 0;
    // A selection that begins with one of these characters gives an empty string.
    while (n < selected.size() && selected[n] != u'\t' && selected[n] != u'\r' && selected[n] != u'\n' &&
           selected[n] != QChar::ParagraphSeparator && selected[n] != QChar::LineSeparator)
        ++n;
    return selected.first(n).toString();
}

QString WrapQuestion() {
    return QStringLiteral("Reached the end of the file.\n\nContinue search from the begining of the file?");
}

}  // namespace QESearch

/*
 * Compares two folder trees and lists, for each side, the top-level entries that count as
 * different under that side's choices. CompareFolders builds one Walker and asks it about both
 * sides at once. Walk merges the two name-sorted entry lists, recurses into folder pairs, and
 * feeds each pair's times, sizes and inner result to EntryDiffers; bytes are compared only when
 * that rule has not already decided. Below the top level a walk stops at the first difference each
 * side still needs. Cancellation comes from the stop token and ends every level of the walk.
 */
#include "corelib/compare/FolderCompare.h"

#include "corelib/FileEnum.h"
#include "corelib/compare/ByteCompare.h"

#include <utility>

namespace compare {

bool EntryDiffers(Kind a, Kind b, int t, int s, const SideChoices& c, bool recurse, bool inner, bool contentDiffers) {
    if (a == Kind::None) return false;
    if (b == Kind::None) return c.unique;
    if (a == Kind::Folder && b == Kind::Folder) return recurse ? inner : (c.sameTime || c.sameSize);
    if (a != b) return c.unique;
    // Files of one kind: for example, A newer with equal sizes gives t = 1, s = 0, so with the
    // default choices newer alone makes A's entry different.
    return (c.sameTime && t == 0) || (c.newer && t > 0) || (c.older && t < 0) || (c.larger && s > 0) ||
           (c.sameSize && s == 0) || (c.smaller && s < 0) || contentDiffers;
}

namespace {

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    QByteArray path = folder;
    if (!path.endsWith('/')) path += '/';
    return path + name;
}

Kind KindOf(const FileEnum::Entry* e) {
    if (!e) return Kind::None;
    return e->isFolder ? Kind::Folder : Kind::File;
}

// Walks two folders side by side. Both sides' questions are answered in the same walk,
// so each folder below is read once however many sides still ask.
class Walker {
public:
    Walker(const FolderCompareOptions& o, std::stop_token stop, const std::function<void(const QByteArray&)>& progress)
        : m_o(o), m_times(o.ignoreDst, o.toleranceSecs), m_stop(std::move(stop)), m_progress(progress) {}

    bool Cancelled() const { return m_cancelled; }

    // needA / needB: whether side A's (B's) question is still open. With top, every
    // different entry is collected; below it the first one answers.
    std::pair<bool, bool> Walk(const QByteArray& a, const QByteArray& b, bool needA, bool needB,
                               FolderCompareResult* top) {
        FileEnum ea, eb;
        const bool okA = ea.Start(a), okB = eb.Start(b);
        if (!okA || !okB) {
            if (top) {
                // When both folders fail, A's errno is kept and errorInActive is set, because okA
                // is false.
                top->error = okA ? eb.Error() : ea.Error();
                top->errorInActive = !okA;
            }
            return {false, false};  // an unreadable folder below the top tells nothing
        }
        // If either side stores coarse times, both are compared coarsely, so one side's rounding
        // is not read as a time difference.
        const bool coarse = ea.CoarseTimes() || eb.CoarseTimes();
        const std::vector<FileEnum::Entry>& A = ea.Entries();
        const std::vector<FileEnum::Entry>& B = eb.Entries();
        size_t i = 0, j = 0;
        bool dA = false, dB = false;
        // The merge relies on both entry lists being sorted by name: the smaller name is taken
        // alone, and equal names are paired.
        while (i < A.size() || j < B.size()) {
            if (m_stop.stop_requested()) {
                m_cancelled = true;
                break;
            }
            const FileEnum::Entry* x = nullptr;
            const FileEnum::Entry* y = nullptr;
            if (j >= B.size() || (i < A.size() && A[i].name < B[j].name))
                x = &A[i++];
            else if (i >= A.size() || B[j].name < A[i].name)
                y = &B[j++];
            else {
                x = &A[i++];
                y = &B[j++];
            }
            if (top && m_progress) m_progress((x ? x : y)->name);
            // Below the top level a side stops asking once it has found one difference, because
            // its answer is then known; at the top every entry is still wanted so that all names
            // are collected.
            const bool wantA = needA && x && (top || !dA);
            const bool wantB = needB && y && (top || !dB);
            if (!wantA && !wantB) continue;
            const Kind ka = KindOf(x), kb = KindOf(y);
            int t = 0, s = 0;
            bool innerA = false, innerB = false;
            if (ka == Kind::File && kb == Kind::File) {
                t = m_times.Compare(x->mtimeTicks, y->mtimeTicks, coarse);
                s = x->size > y->size ? 1 : x->size < y->size ? -1 : 0;
            } else if (ka == Kind::Folder && kb == Kind::Folder && m_o.recurse) {
                // The inner walk gets no result, so it answers only whether each side differs
                // inside these folders, and it asks only for the sides still wanted here.
                std::tie(innerA, innerB) = Walk(Join(a, x->name), Join(b, y->name), wantA, wantB, nullptr);
                if (m_cancelled) break;
            }
            bool differsA = wantA && EntryDiffers(ka, kb, t, s, m_o.active, m_o.recurse, innerA);
            // B's rule gets the kinds swapped and t and s negated, so each side is judged from its
            // own point of view: A newer (t = 1) reads as B older (-1).
            bool differsB = wantB && EntryDiffers(kb, ka, -t, -s, m_o.passive, m_o.recurse, innerB);
            // The bytes are read only when nothing else has decided yet.
            if (m_o.contents && s == 0 && ka == Kind::File && kb == Kind::File && !x->isLink && !y->isLink &&
                x->size > 0 && ((wantA && !differsA) || (wantB && !differsB))) {
                const ByteDiff diff = CompareBytes(Join(a, x->name), Join(b, y->name), m_stop);
                if (diff.outcome == ByteDiff::Outcome::Cancelled) {
                    m_cancelled = true;
                    break;
                }
                // Bytes that cannot be read are not known to be equal.
                if (diff.outcome != ByteDiff::Outcome::Equal) differsA = wantA, differsB = wantB;
            }
            if (differsA) {
                dA = true;
                if (top) top->active.push_back(x->name);
            }
            if (differsB) {
                dB = true;
                if (top) top->passive.push_back(y->name);
            }
            // Below the top level, the pair stops as soon as every side that was asked has its
            // answer.
            if (!top && (!needA || dA) && (!needB || dB)) break;
        }
        return {dA, dB};
    }

private:
    // Options and progress are held by reference, so they must outlive the walker; CompareFolders
    // keeps both alive for the whole walk.
    const FolderCompareOptions& m_o;
    FileTimeCompare m_times;
    std::stop_token m_stop;
    const std::function<void(const QByteArray&)>& m_progress;
    bool m_cancelled = false;
};

}  // namespace

FolderCompareResult CompareFolders(const QByteArray& active, const QByteArray& passive,
                                   const FolderCompareOptions& options, std::stop_token stop,
                                   const std::function<void(const QByteArray&)>& progress) {
    FolderCompareResult result;
    Walker walker(options, std::move(stop), progress);
    // The top call asks both sides and passes the result, so every differing name is collected and
    // errors opening the two folders are reported.
    walker.Walk(active, passive, true, true, &result);
    result.cancelled = walker.Cancelled();
    return result;
}

}  // namespace compare

/*
 * Runs a batch of renames inside one folder and keeps a log that can undo the last batch.
 * RunRenameBatch keeps a set of the current names of items not yet done, renames each item whose
 * target is not in that set, leaves the others waiting, and moves one item to a temporary name
 * when a whole pass moved nothing. RenameLog stores old and new name pairs for one folder, and
 * Undo feeds them back, newest first, through the same batch runner, keeping afterwards only the
 * pairs a cancel left unfinished.
 */
#include "corelib/fileop/RenameLog.h"

#include "corelib/fileop/FileOpSys.h"
#include "corelib/fileop/NameMask.h"
#include "corelib/fileop/RenameBatch.h"

#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>

namespace fileop {

namespace {

struct Pending {
    QByteArray orig;  // the name it had when the batch started
    QByteArray cur;   // its name now (a temporary one while it stands aside)
    QByteArray to;
};

}  // namespace

bool RunRenameBatch(int dirfd, std::vector<RenamePlanItem> plan, const RenameBatchHooks& hooks) {
    std::vector<Pending> pending;
    QSet<QByteArray> names;  // current names of the items still to go
    for (RenamePlanItem& p : plan) {
        // Items that keep their name are dropped, and only the first entry for a given name is
        // kept.
        if (p.from == p.to || names.contains(p.from)) continue;
        names.insert(p.from);
        pending.push_back({p.from, p.from, std::move(p.to)});
    }

    const auto giveUp = [&](Pending& p) {
        // An item standing aside under a temporary name goes back to its original first; if that
        // fails it stays under the temporary name.
        if (p.cur != p.orig &&
            RenameNoReplace(dirfd, p.cur.constData(), dirfd, p.orig.constData()) == 0)
            p.cur = p.orig;
        names.remove(p.cur);
        if (hooks.skipped) hooks.skipped(p.orig);
    };

    bool cancelled = false;
    while (!pending.empty() && !cancelled) {
        bool moved = false;
        for (std::size_t i = 0; i < pending.size();) {
            if (hooks.cancelled && hooks.cancelled()) {
                cancelled = true;
                break;
            }
            Pending& p = pending[i];
            // Waiting is not failure: the item is tried again on a later pass once that name is
            // released.
            if (names.contains(p.to)) {  // another item of the batch has that name yet
                ++i;
                continue;
            }
            int err = RenameNoReplace(dirfd, p.cur.constData(), dirfd, p.to.constData());
            if (err == EEXIST) {
                const ConflictAnswer a =
                    hooks.conflict ? hooks.conflict(p.orig, p.to) : ConflictAnswer{};
                if (a.choice == ConflictChoice::Cancel) {
                    cancelled = true;
                    break;
                }
                // A valid new target sends the same item round again without advancing i; an
                // invalid one ends in giving up below.
                if (a.choice == ConflictChoice::Rename && IsValidItemName(a.newName)) {
                    p.to = a.newName;
                    moved = true;
                    continue;
                }
                if (a.choice == ConflictChoice::Overwrite ||
                    a.choice == ConflictChoice::OverwriteAll) {
                    // Plain renameat replaces the existing item, as Overwrite asks.
                    err = ::renameat(dirfd, p.cur.constData(), dirfd, p.to.constData()) == 0
                              ? 0
                              : errno;
                } else {
                    giveUp(p);
                    pending.erase(pending.begin() + std::ptrdiff_t(i));
                    moved = true;
                    continue;
                }
            }
            if (err == 0) {
                // Releasing the old name lets an item waiting for it proceed, later in this pass
                // or in the next.
                names.remove(p.cur);
                if (hooks.renamed) hooks.renamed(p.orig, p.to);
                pending.erase(pending.begin() + std::ptrdiff_t(i));
                moved = true;
                continue;
            }
            // A true answer tries the same item again at once, without advancing i.
            if (hooks.retry && hooks.retry(p.orig, err)) continue;
            giveUp(p);
            pending.erase(pending.begin() + std::ptrdiff_t(i));
            moved = true;
        }
        if (cancelled || moved || pending.empty()) continue;
        // Every item waits for another: a cycle. The first one stands aside.
        Pending& p = pending.front();
        int err = 0;
        // Example: a -> b and b -> a both wait; a goes to a temporary name, b -> a then succeeds,
        // and on the next pass the temporary name moves to b.
        const QByteArray temp = MakeTemp(
            [&](const char* name) {
                return RenameNoReplace(dirfd, p.cur.constData(), dirfd, name);
            },
            &err);
        if (temp.isEmpty()) {
            // A retry goes round the outer loop, which, with nothing changed, brings the first
            // item back to this step.
            if (hooks.retry && hooks.retry(p.orig, err)) continue;
            giveUp(p);
            pending.erase(pending.begin());
            continue;
        }
        // The item no longer holds its original name, so the item targeting that name can now
        // move.
        names.remove(p.cur);
        p.cur = temp;
    }
    // After a cancel, items standing aside return to their original names; the others keep
    // whatever they reached.
    for (Pending& p : pending)
        if (p.cur != p.orig) RenameNoReplace(dirfd, p.cur.constData(), dirfd, p.orig.constData());
    return !cancelled;
}

}  // namespace fileop

void RenameLog::Start(const QByteArray& folder) {
    Clear();
    m_folder = folder;
}

void RenameLog::Clear() {
    m_folder.clear();
    m_pairs.clear();
}

void RenameLog::Add(const QByteArray& oldName, const QByteArray& newName) {
    m_pairs.emplace_back(oldName, newName);
}

RenameLog::UndoResult RenameLog::Undo(const std::function<bool()>& cancelled) {
    UndoResult result;
    // Opened from the stored path on each call, so the folder must still be reachable under that
    // name.
    UniqueFd dir(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        result.error = errno;
        // Without the folder nothing can be undone: every new name is reported as kept and the log
        // is emptied.
        for (const auto& p : m_pairs) result.kept.push_back(p.second);
        Clear();
        return result;
    }
    std::vector<fileop::RenamePlanItem> plan;
    // Newest first, each pair reversed, so a -> b then b -> c undoes as c -> b and then b -> a.
    for (auto it = m_pairs.rbegin(); it != m_pairs.rend(); ++it)
        plan.push_back({it->second, it->first});
    fileop::RenameBatchHooks hooks;
    // Records the first error and never retries.
    hooks.retry = [&](const QByteArray&, int err) {
        if (!result.error) result.error = err;
        return false;
    };
    QSet<QByteArray> settled;  // new names that went back, or that stay for good
    hooks.renamed = [&](const QByteArray& name, const QByteArray&) {
        ++result.undone;
        settled.insert(name);
    };
    hooks.skipped = [&](const QByteArray& name) {
        // A skip with no earlier error is reported as EEXIST.
        if (!result.error) result.error = EEXIST;
        result.kept.push_back(name);
        settled.insert(name);
    };
    hooks.cancelled = cancelled;
    result.cancelled = !fileop::RunRenameBatch(dir.get(), std::move(plan), hooks);
    // A batch that ran to its end empties the log, whether or not every rename went back.
    if (!result.cancelled) {
        Clear();
        return result;
    }
    // After a cancel, pairs that went back or were skipped are dropped, so a later Undo tries only
    // the rest.
    std::erase_if(m_pairs, [&](const auto& p) { return settled.contains(p.second); });
    if (m_pairs.empty()) Clear();
    return result;
}

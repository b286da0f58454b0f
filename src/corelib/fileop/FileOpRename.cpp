/*
 * Renames the selected items of one folder by a target mask and an optional source mask. A plan of
 * old and new names is built first, rejecting invalid, unchanged and duplicate targets.
 * RunRenameBatch then carries it out through hooks for cancellation, conflicts, retries and
 * progress.
 */
#include "corelib/fileop/FileOpEngine.h"

#include "corelib/Policies.h"
#include "corelib/fileop/NameMask.h"
#include "corelib/fileop/RenameBatch.h"

#include <QSet>

#include <cerrno>

#include <sys/stat.h>

// Rename by masks within one folder.

namespace fileop {

bool Engine::RunRename() {
    // An empty mask stands for "*.*".
    const QByteArray to = m_data.nameMask.isEmpty() ? QByteArray("*.*") : m_data.nameMask;
    const QByteArray from = m_data.fromMask.isEmpty() ? QByteArray("*.*") : m_data.fromMask;
    // A slash or NUL in either mask fails the whole operation before anything is opened.
    for (const QByteArray& mask : {to, from})
        if (mask.contains('/') || mask.contains('\0')) return Fail(FileOpErr::BadName, mask);
    const Policies& policies = m_data.policies ? *m_data.policies : Policies::Get();
    if (!policies.IsUnderRootNative(m_data.rootSlot, CleanAbsolute(m_data.srcFolder)))
        return Fail(FileOpErr::PolicyRoot, CleanAbsolute(m_data.srcFolder));
    if (!OpenSource()) return true;

    // With starForStar the renamer gets both masks and names are not filtered by the source mask.
    const RenameMask renamer = m_data.starForStar ? RenameMask(to, from) : RenameMask(to);
    // A value of -1 marks that the mask has no counter.
    int counter = renamer.UsesCounter() ? m_data.nextNumber : -1;
    std::vector<RenamePlanItem> plan;
    QSet<QByteArray> targets;
    for (const QByteArray& name : m_data.names) {
        if (!m_data.starForStar && !MatchesMask(name, from)) continue;
        const std::optional<QByteArray> target = renamer.Apply(name, counter);
        if (!target) continue;
        // The counter advances for every name that yields a target, including ones then rejected
        // below. For example, nextNumber 5 with three such names uses 5, 6 and 7 and stores 8.
        if (counter >= 0) ++counter;
        const QByteArray path = Join(m_srcPath, name);
        if (!IsValidItemName(*target)) {
            RetryAfter(FileOpStep::Rename, path, EINVAL);
            if (m_cancelled) break;
            continue;
        }
        if (*target == name) continue;
        // The first item to claim a name keeps it; later ones are reported as EEXIST.
        if (targets.contains(*target)) {
            // Two items cannot take one name.
            RetryAfter(FileOpStep::Rename, path, EEXIST);
            if (m_cancelled) break;
            continue;
        }
        targets.insert(*target);
        plan.push_back({name, *target});
    }
    if (counter >= 0) m_data.nextNumber = counter;
    if (m_cancelled) return true;
    m_status.itemsTotal = plan.size();
    Report(true);

    RenameBatchHooks hooks;
    hooks.cancelled = [this] { return Cancelled(); };
    hooks.conflict = [this](const QByteArray& oldName, const QByteArray& newName) {
        // Stat failures are ignored, so the conflict question may get zeroed structs.
        struct stat s {
        }, d{};
        StatAt(m_src.get(), oldName.constData(), &s);
        StatAt(m_src.get(), newName.constData(), &d);
        ConflictAnswer a = AskConflict(Join(m_srcPath, oldName), s, Join(m_srcPath, newName), d);
        if (a.choice == ConflictChoice::Skip) ++m_data.counts.skipped;
        return a;
    };
    hooks.retry = [this](const QByteArray& name, int err) {
        return RetryAfter(FileOpStep::Rename, Join(m_srcPath, name), err);
    };
    hooks.renamed = [this](const QByteArray& oldName, const QByteArray& newName) {
        Begin(Join(m_srcPath, newName));
        ItemDone();
        ++m_data.counts.done;
        if (m_data.onRenamed) m_data.onRenamed(oldName, newName);
    };
    RunRenameBatch(m_src.get(), std::move(plan), hooks);
    return true;
}

}  // namespace fileop

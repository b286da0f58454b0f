#pragma once

// Renames within one folder, in a batch (not part of the interface).

#include "corelib/fileop/FileOp.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace fileop {

struct RenamePlanItem {
    QByteArray from;
    QByteArray to;
};

struct RenameBatchHooks {
    std::function<bool()> cancelled;
    // to is taken by an item outside the batch. Overwrite replaces it; Rename gives
    // another target in answer.newName.
    std::function<ConflictAnswer(const QByteArray& from, const QByteArray& to)> conflict;
    // A rename failed; true: try again.
    std::function<bool(const QByteArray& name, int err)> retry;
    std::function<void(const QByteArray& from, const QByteArray& to)> renamed;
    std::function<void(const QByteArray& from)> skipped;
};

// Renames every item of the plan in dirfd, in order as far as the names allow: an item
// whose target is the current name of another one waits for it, and a cycle (a -> b,
// b -> a) is broken through a temporary name. Nothing outside the batch is replaced
// unless conflict says Overwrite. An item that cannot reach its target goes back to its
// name. Returns false when cancelled.
bool RunRenameBatch(int dirfd, std::vector<RenamePlanItem> plan, const RenameBatchHooks& hooks);

}  // namespace fileop

#pragma once

#include <QByteArray>

#include <functional>
#include <utility>
#include <vector>

// The renames of the last Rename, for Undo: a folder and its (old, new) name pairs.
class RenameLog {
public:
    // Clears the log and starts one for folder.
    void Start(const QByteArray& folder);
    void Clear();
    void Add(const QByteArray& oldName, const QByteArray& newName);

    const QByteArray& Folder() const { return m_folder; }
    bool IsEmpty() const { return m_pairs.empty(); }
    // Oldest first.
    const std::vector<std::pair<QByteArray, QByteArray>>& Pairs() const { return m_pairs; }

    struct UndoResult {
        int undone = 0;
        std::vector<QByteArray> kept;  // new names that could not go back
        int error = 0;                 // errno of the first failure
        bool cancelled = false;
    };
    // Renames every new name back to its old one, newest first, and clears the log.
    // Names that were swapped or chained go back through temporary names; an item that
    // took an old name meanwhile is never replaced: that pair stays as it is.
    // Cancelled (checked between renames): what was not undone yet stays in the log, so
    // that another Undo finishes it; nothing is left under a temporary name.
    UndoResult Undo(const std::function<bool()>& cancelled = {});

private:
    QByteArray m_folder;
    std::vector<std::pair<QByteArray, QByteArray>> m_pairs;
};

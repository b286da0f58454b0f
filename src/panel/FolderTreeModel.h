#pragma once

#include "corelib/PIDL.h"
#include "corelib/listing/FolderLister.h"

#include <QAbstractItemModel>
#include <QHash>

#include <memory>
#include <vector>

// The folders of the namespace as a tree, read as the user opens it: one top item (the
// Desktop, or the root a policy allows), below it Home, Computer with its volumes,
// Network, Trash and the folders of the desktop directory, then plain folders.
//
// A folder's children are read on a worker (the lister for directories, the namespace
// for virtual folders) when it is first expanded; a "reading..." row stands in for them
// meanwhile, so a volume that does not answer leaves the window alone. Expand arrows come
// from a cheap guess made on the same worker (a directory's link count, where the file
// system keeps it so); a folder that turns out to hold no folders loses its arrow.
// Reading a folder again (Refresh) keeps the rows of children that are still there, so
// expansion and selection below them survive; gone or renamed ones are updated.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { PidlRole = Qt::UserRole + 1, ReadingRole };

    // source: how directories are read (tests give a fake); empty for the real disk.
    explicit FolderTreeModel(const PIDL& root = PIDL::Desktop(), FolderLister::SourceFactory source = {},
                             QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // Folders whose name starts with '.'. A change reads again what has been read.
    void SetShowHidden(bool on);
    bool ShowHidden() const { return m_showHidden; }

    QModelIndex RootIndex() const;
    PIDL PidlOf(const QModelIndex& index) const;
    bool IsReading(const QModelIndex& index) const;
    bool IsRead(const QModelIndex& index) const;

    // Reads again every folder at or below from that has been read (the whole tree for
    // an invalid index).
    void Refresh(const QModelIndex& from = {});
    // Reads the folder again when it has been read before.
    void Reread(const QModelIndex& folder);

    // Looks for target, descending through the folders that lead to it. When a level on
    // the way is not read yet its reading starts and the answer is "pending"; the caller
    // tries again after folderRead. With refreshMissing, a folder that was read but does
    // not (yet) hold the next level is read again (pending as well).
    struct Found {
        QModelIndex index;                // valid when found
        bool pending = false;             // not yet: a level is being read
        std::vector<QModelIndex> path;    // the levels above the target, top first
    };
    Found Find(const PIDL& target, bool refreshMissing);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // A child as a listing reports it (public for the workers' helpers).
    struct Listed {
        PIDL pidl;
        QString name;
        bool hidden = false;
        bool hasSubfolders = true;
    };
    struct Listing {
        std::vector<Listed> children;
        int error = 0;
    };

Q_SIGNALS:
    // A folder's children arrived (or its reading failed).
    void folderRead(const QModelIndex& folder);

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    void StartReading(Node* node);
    void ListDirectory(Node* node);
    void ListVirtual(Node* node);
    void OnListed(quint64 generation, const std::shared_ptr<Listing>& listing);
    void Merge(Node* node, std::vector<Listed>&& children);
    void RemoveRows(Node* node, int first, int last);
    void Forget(Node* node);  // cancels the readings of a subtree about to go
    void CollectRead(Node* node, std::vector<Node*>& out);

    std::unique_ptr<Node> m_top;  // the invisible parent of the one top item
    FolderLister::SourceFactory m_source;
    bool m_showHidden = true;
    QHash<quint64, Node*> m_reading;  // generation of a running listing -> its folder
};

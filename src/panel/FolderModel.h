#pragma once

#include "corelib/PIDL.h"
#include "corelib/listing/EntrySort.h"
#include "corelib/listing/FolderLister.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>

#include <atomic>
#include <deque>
#include <memory>

class ThumbnailLoader;

// The items of one folder for the folder view. A worker lists the folder: the names
// arrive first and are shown at once, details follow in batches; the window never
// waits for the file system. Virtual folders (Desktop, Computer, Network, Trash) are
// enumerated by the namespace, also in a worker.
class FolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Every folder has every column; a view shows the ones of its folder's kind.
    enum Column {
        Name, Size, Type, Modified, Created, Accessed, Attributes, Owner, LinkTarget,
        OrigLocation, DateDeleted, TotalSize, FreeSpace,
        ColumnCount
    };
    // TileLinesRole: what a tile shows under the name (type, then size), as a QStringList.
    enum Role { EntryIndexRole = Qt::UserRole + 1, IsFolderRole, NameBytesRole, PathRole, TileLinesRole };

    explicit FolderModel(QObject* parent = nullptr,
                         FolderLister::SourceFactory source = {});
    ~FolderModel() override;
    // What models made without a source read from (tests stand in hanging volumes).
    static void SetDefaultSource(FolderLister::SourceFactory factory);

    // Lists a folder; the previous listing is dropped.
    void Open(const PIDL& folder);
    void Open(const QString& path) { Open(PIDL::FromPath(path)); }
    // Reads the folder again; a folder that was read completely stays on show until
    // the new listing replaces it in one step.
    void Refresh();
    const PIDL& FolderPidl() const { return m_pidl; }
    QString Path() const { return m_pidl.IsFileSystem() ? m_pidl.Path() : QString(); }
    bool IsFileSystem() const { return m_pidl.IsFileSystem(); }
    bool IsLoading() const { return m_loading; }
    int Error() const { return m_error; }  // errno of the last listing, 0 when fine
    // Why the last listing failed when its errno does not tell (it could not start).
    QString ErrorText() const { return m_errorText; }

    // The columns a folder of this kind shows unless the user chose others.
    static std::vector<int> DefaultColumns(PIDL::Root kind);
    // The columns that mean something for this kind of folder (the chooser's list).
    static std::vector<int> AvailableColumns(PIDL::Root kind);

    void SetSort(std::vector<SortKey> keys);
    const std::vector<SortKey>& SortKeys() const { return m_sort.keys; }
    const Entry& EntryAt(int row) const { return m_entries[size_t(m_order[size_t(row)])]; }
    PIDL PidlAt(int row) const;
    QString PathAt(int row) const;  // empty for objects without a path (volumes have one)
    // The row of the item with exactly this name (bytes), -1 when not shown. Constant
    // time: a name index is built once per listing.
    int RowOfName(const QByteArray& name) const;
    // The rows of these names that are shown, ascending, each once.
    std::vector<int> RowsOfNames(const QList<QByteArray>& names) const;
    // Entries looked at by name lookups so far (tests check that lookups stay linear).
    quint64 LookupWork() const { return m_lookupWork; }
    int RowOfPidl(const PIDL& pidl) const;

    // The panel's filter: asked for every entry with the kinds of the item
    // (ShellObjFilter::ItemWord); an empty one includes everything. Applies at once.
    using ItemFilter = std::function<bool(const Entry& e, quint32 kinds)>;
    void SetIncludeFilter(ItemFilter include);
    // The filter's answers changed: the rows follow from the listing held, which is not
    // read again. The selection stays on the items still shown.
    void Refilter();
    // The entry a row shows, and the row of an entry (-1: hidden by the filter).
    int EntryOfRow(int row) const { return m_order[size_t(row)]; }
    int RowOfEntry(int entry) const { return m_rowOf[size_t(entry)]; }
    // Every entry of the listing shown, those the filter hides included.
    int EntryCount() const { return int(m_entries.size()); }
    // The kinds of entry i for the filter.
    quint32 ItemKinds(size_t entry) const;

    // Renames an item in a worker. Never replaces an existing item. The new name is the
    // edit text of FileNameToEdit, so untouched bytes that are not UTF-8 stay as they
    // were. The outcome comes back as renamed() or renameFailed().
    void Rename(int row, const QString& newName);
    // Checks a name typed for an item (edit text); empty when fine, else the reason.
    static QString CheckNewName(const QString& name);

    void SetThumbnails(ThumbnailLoader* loader, int pixels);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    static QString ColumnTitle(int column);
    static QString FormatSize(quint64 size);
    static QString AttributesText(const Entry& e);

    // What a virtual folder tells about its items beyond an entry.
    struct Extra {
        PIDL pidl;
        quint32 attributes = 0;
        QString typeText;
        QByteArray origPath;
        QDateTime deleted;
        QByteArray trashedPath;  // Trash items: the object in files/ and its .trashinfo
        QByteArray infoPath;
        qint64 total = -1;
        qint64 avail = -1;
    };
    struct VirtualBatch;
    // Extra facts of a virtual folder's row; null for file-system folders.
    const Extra* ExtraAt(int row) const;

Q_SIGNALS:
    void loadingChanged(bool loading);
    // The listing ended; error is 0 or the errno that stopped it.
    void loaded(int error);
    void renamed(const QByteArray& oldName, const QByteArray& newName);
    // A rename failed: the item still has oldName; typed is what the user asked for
    // (edit text), the message says why.
    void renameFailed(const QByteArray& oldName, const QString& typed, const QString& message);

private:
    void OnBatch(const std::shared_ptr<ListBatch>& batch);
    void Drain();
    void TakeBatch(const std::shared_ptr<ListBatch>& batch);
    // Moves names into the listing; they are not rows until ShowNewRows.
    void TakeNames(ListBatch& batch, size_t from, size_t to);
    void ShowNewRows();
    void OnVirtualBatch(const std::shared_ptr<VirtualBatch>& batch);
    void FinishLoading(int error);
    void Resort();
    // The rows again, sorted anew or only filtered; selection and focus follow.
    void Relayout(bool sort);
    void BuildOrder();
    void StartFileListing();
    void TakeRefreshed(int error);
    void TakeListedNames();
    void InvalidateNames() { m_byName.clear(); m_byNameValid = false; }
    bool Includes(size_t entry) const { return !m_include || m_include(m_entries[entry], ItemKinds(entry)); }
    // The rows from m_sorted: the entries the filter includes.
    void FilterRows();
    // The Type column's text of entry i; sorting by type goes by the same text.
    QString TypeTextOf(size_t i) const;
    void OnThumbnail(const QByteArray& path, int pixels, const QImage& image);

    FolderLister m_lister;
    std::deque<std::shared_ptr<ListBatch>> m_queue;  // delivered, not yet taken in
    size_t m_queueOffset = 0;                       // names of the front batch taken
    PIDL m_pidl;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_virtualStop;
    std::vector<Entry> m_entries;
    std::vector<Extra> m_extras;  // virtual folders: one per entry
    std::vector<int> m_sorted;    // every entry in the order of the rows, hidden ones too
    std::vector<int> m_order;     // row -> entry
    std::vector<int> m_rowOf;     // entry -> row, -1 when filtered out
    mutable QHash<QByteArray, int> m_byName;  // name -> entry, built when first asked
    mutable bool m_byNameValid = false;
    mutable quint64 m_lookupWork = 0;
    SortOptions m_sort;
    quint64 m_sortChanges = 0;   // counts changes of m_sort, so a worker's order can be trusted
    quint64 m_sortAtStart = 0;
    std::vector<int> m_presorted;
    bool m_refreshing = false;       // a new listing goes to m_shadow, the old one stays shown
    std::vector<Entry> m_shadow;
    QHash<QByteArray, int> m_listedNames;  // the lister's name index, taken with the listing
    bool m_renamedWhileListing = false;  // the lister's order, taken by the next Resort
    int m_extraSort = -1;  // a column SortOptions does not know
    bool m_extraAscending = true;
    ItemFilter m_include;
    bool m_loading = false;
    int m_error = 0;
    QString m_errorText;
    ThumbnailLoader* m_thumbs = nullptr;
    int m_thumbPixels = 0;
    struct ThumbCache;
    std::unique_ptr<ThumbCache> m_thumbCache;
};

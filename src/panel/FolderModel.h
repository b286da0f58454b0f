#pragma once

#include "corelib/listing/EntrySort.h"
#include "corelib/listing/FolderLister.h"

#include <QAbstractTableModel>
#include <QMimeDatabase>

#include <memory>

// The items of one folder for the folder view. A worker lists the folder: the names
// arrive first and are shown at once, details follow in batches; the window never
// waits for the file system.
class FolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Type, Modified, Created, Accessed, Attributes, Owner, LinkTarget, ColumnCount };
    enum Role { EntryIndexRole = Qt::UserRole + 1, IsFolderRole, NameBytesRole };

    explicit FolderModel(QObject* parent = nullptr,
                         FolderLister::SourceFactory source = {});
    ~FolderModel() override;

    // Lists a folder; the previous listing is dropped.
    void Open(const QString& path);
    void Refresh() { Open(m_path); }
    QString Path() const { return m_path; }
    bool IsLoading() const { return m_loading; }
    int Error() const { return m_error; }  // errno of the last listing, 0 when fine

    void SetSort(std::vector<SortKey> keys);
    const Entry& EntryAt(int row) const { return m_entries[size_t(m_order[size_t(row)])]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    static QString ColumnTitle(int column);
    static QString FormatSize(quint64 size);
    static QString AttributesText(const Entry& e);

Q_SIGNALS:
    void loadingChanged(bool loading);
    // The listing ended; error is 0 or the errno that stopped it.
    void loaded(int error);

private:
    void OnBatch(const std::shared_ptr<ListBatch>& batch);
    void Resort();

    FolderLister m_lister;
    QString m_path;
    quint64 m_generation = 0;
    std::vector<Entry> m_entries;
    std::vector<int> m_order;  // row -> entry
    SortOptions m_sort;
    bool m_loading = false;
    int m_error = 0;
    QMimeDatabase m_mime;
};

#include "panel/FolderModel.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QPointer>

#include <numeric>
#include <pwd.h>

#include <sys/stat.h>

namespace {

QString OwnerName(quint32 uid) {
    struct passwd pw;
    struct passwd* result = nullptr;
    char buf[1024];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &result) == 0 && result)
        return QString::fromLocal8Bit(result->pw_name);
    return QString::number(uid);
}

QString FormatTime(qint64 ns) {
    if (ns == 0) return {};
    // Sortable and narrow: a date column must not need a wide column to be read.
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The icon theme first; without one (or without the type in it), the style's own icons.
QIcon ThemeIcon(const QString& name, const QString& generic, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !generic.isEmpty()) icon = QIcon::fromTheme(generic);
    if (icon.isNull()) icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

}  // namespace

FolderModel::FolderModel(QObject* parent, FolderLister::SourceFactory source)
    : QAbstractTableModel(parent), m_lister(std::move(source)) {
    m_sort.keys = {{SortColumn::Name, true}};
    m_sort.ownerName = OwnerName;
}

FolderModel::~FolderModel() { m_lister.Cancel(); }

void FolderModel::Open(const QString& path) {
    beginResetModel();
    m_entries.clear();
    m_order.clear();
    endResetModel();
    m_path = path;
    m_error = 0;
    m_loading = true;
    Q_EMIT loadingChanged(true);
    // The sink runs on the worker: it only posts the batch to this object's thread.
    QPointer<FolderModel> self(this);
    m_generation = m_lister.Start(QFile::encodeName(path), [self](ListBatch&& b) {
        auto batch = std::make_shared<ListBatch>(std::move(b));
        QMetaObject::invokeMethod(
            self.data(), [self, batch] { if (self) self->OnBatch(batch); }, Qt::QueuedConnection);
    });
}

void FolderModel::OnBatch(const std::shared_ptr<ListBatch>& batch) {
    if (batch->generation != m_generation) return;  // from a listing already replaced
    switch (batch->kind) {
        case ListBatch::Kind::Names: {
            const int first = int(m_entries.size());
            const int count = int(batch->entries.size());
            if (count == 0) return;
            beginInsertRows({}, first, first + count - 1);
            for (Entry& e : batch->entries) {
                m_order.push_back(int(m_entries.size()));
                m_entries.push_back(std::move(e));
            }
            endInsertRows();
            break;
        }
        case ListBatch::Kind::Details: {
            for (size_t i = 0; i < batch->entries.size(); ++i) {
                const size_t at = size_t(batch->first) + i;
                if (at < m_entries.size()) m_entries[at] = std::move(batch->entries[i]);
            }
            if (!m_entries.empty())
                Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
            break;
        }
        case ListBatch::Kind::Done:
            m_error = batch->error;
            m_loading = false;
            Resort();
            Q_EMIT loadingChanged(false);
            Q_EMIT loaded(m_error);
            break;
    }
}

void FolderModel::SetSort(std::vector<SortKey> keys) {
    m_sort.keys = std::move(keys);
    Resort();
}

void FolderModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    SetSort({{SortColumn(column), order == Qt::AscendingOrder}});
}

void FolderModel::Resort() {
    Q_EMIT layoutAboutToBeChanged();
    // Selections and the current item follow their entries to the new rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entryOf;
    entryOf.reserve(size_t(before.size()));
    for (const QModelIndex& i : before) entryOf.push_back(m_order[size_t(i.row())]);
    m_order = SortOrder(m_entries, m_sort);
    std::vector<int> rowOf(m_entries.size());
    for (size_t row = 0; row < m_order.size(); ++row) rowOf[size_t(m_order[row])] = int(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after.append(index(rowOf[size_t(entryOf[size_t(k)])], before[k].column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString FolderModel::ColumnTitle(int column) {
    static const char* const titles[] = {"Name", "Size", "Type", "Date modified", "Date created",
                                         "Date accessed", "Attributes", "Owner", "Link target"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(titles[column]) : QString();
}

QString FolderModel::FormatSize(quint64 size) {
    return QLocale().formattedDataSize(qint64(size), 1, QLocale::DataSizeTraditionalFormat);
}

QString FolderModel::AttributesText(const Entry& e) {
    QString s;
    s += e.hidden ? QLatin1Char('H') : QLatin1Char('-');
    s += (e.mode & S_IWUSR) ? QLatin1Char('-') : QLatin1Char('R');
    s += e.IsLink() ? QLatin1Char('L') : QLatin1Char('-');
    s += QLatin1Char(' ');
    static const char rwx[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (e.mode & (0400u >> i)) ? QLatin1Char(rwx[i]) : QLatin1Char('-');
    return s;
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return ColumnTitle(section);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& e = EntryAt(index.row());
    switch (role) {
        case EntryIndexRole:
            return m_order[size_t(index.row())];
        case IsFolderRole:
            return e.IsFolderLike();
        case NameBytesRole:
            return e.name;
        case Qt::TextAlignmentRole:
            return index.column() == Size ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        case Qt::DecorationRole: {
            if (index.column() != Name) return {};
            // By name only: looking into the file would read it on the GUI thread.
            if (e.IsFolderLike()) return ThemeIcon(QStringLiteral("folder"), {}, QStyle::SP_DirIcon);
            if (e.IsLink() && e.type == EntryType::DanglingLink)
                return ThemeIcon(QStringLiteral("emblem-unreadable"), {}, QStyle::SP_FileLinkIcon);
            const QMimeType mt = m_mime.mimeTypeForFile(e.displayName, QMimeDatabase::MatchExtension);
            return ThemeIcon(mt.iconName(), mt.genericIconName(), QStyle::SP_FileIcon);
        }
        case Qt::DisplayRole:
            break;
        default:
            return {};
    }
    switch (index.column()) {
        case Name:
            return e.displayName;
        case Size:
            return e.IsFolderLike() || !e.hasDetails ? QString() : FormatSize(e.size);
        case Type:
            if (e.IsFolderLike()) return QStringLiteral("Folder");
            return m_mime.mimeTypeForFile(e.displayName, QMimeDatabase::MatchExtension).comment();
        case Modified:
            return FormatTime(e.mtimeNs);
        case Created:
            return e.hasBirthTime ? FormatTime(e.btimeNs) : QString();
        case Accessed:
            return FormatTime(e.atimeNs);
        case Attributes:
            return e.hasDetails ? AttributesText(e) : QString();
        case Owner:
            return e.hasDetails ? OwnerName(e.uid) : QString();
        case LinkTarget:
            return QFile::decodeName(e.linkTarget);
        default:
            return {};
    }
}

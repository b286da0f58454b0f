/*
 * A table model of a panel's folder with fixed columns, filled from a background listing.
 * File-system folders are read by FolderLister on a worker; each batch is posted to the GUI
 * thread, queued, and drained in time slices as Names, Details and Done. Virtual folders are
 * enumerated on the executor's MayHang lane and arrive as a VirtualBatch, with volume sizes
 * following in a second batch. m_entries holds the listing in its own order and m_sorted holds
 * every entry in sort order. m_order lists the entries shown as rows, and m_rowOf maps each entry
 * to its row, or -1 when filtered out. m_extras parallels m_entries for virtual folders only.
 * m_generation tags each listing so that late batches are dropped, and a Refresh of a fully read
 * folder fills m_shadow and swaps it in when the listing is done.
 */
#include "panel/FolderModel.h"

#include "corelib/FileClipboard.h"
#include "corelib/Executor.h"
#include "corelib/PathUtil.h"
#include "corelib/PostToGui.h"
#include "corelib/ShellObjFilter.h"
#include "corelib/UserNames.h"
#include "corelib/fileop/FileOpSys.h"
#include "corelib/listing/FileType.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "panel/Thumbnails.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <numeric>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct FolderModel::VirtualBatch {
    // Must equal m_generation when the batch arrives, or the batch is ignored.
    quint64 generation = 0;
    // A details batch carries only total and avail in extras, matched by index to the entries of
    // the earlier batch.
    bool details = false;  // free space of volumes, in the entries' order
    std::vector<Entry> entries;
    std::vector<Extra> extras;
    // The enumeration's errno, or EAGAIN when the executor refused the task.
    int error = 0;
};

struct FolderModel::ThumbCache {
    // Pixmaps are inserted with the default cost of 1, so at most 400 are kept.
    QCache<QByteArray, QPixmap> pixmaps{400};
    // Paths already requested, so each thumbnail is asked for only once until the set is cleared.
    QSet<QByteArray> asked;
};

namespace {

QString FormatTime(qint64 ns) {
    // A time of 0 means none and shows as empty text; the nanoseconds are divided down to
    // milliseconds.
    if (ns == 0) return {};
    // Sortable and narrow: a date column must not need a wide column to be read.
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The icon theme first; without one (or without the type in it), the style's own icons.
// Kept per theme: every painted row asks, and the style reads its icons from files.
QIcon ThemeIcon(const QString& name, const QString& generic, QStyle::StandardPixmap fallback) {
    // Never destroyed: no icon may go after the application has gone.
    static auto* icons = new QHash<QString, QIcon>;
    // The theme and style seen last; when either changes, the cache is emptied because its icons
    // belong to the old ones.
    static QString theme;
    static const QStyle* style = nullptr;
    if (const QString now = QIcon::themeName(); now != theme || style != QApplication::style()) {
        theme = now;
        style = QApplication::style();
        icons->clear();
    }
    // The key combines all three arguments, so the same name with a different fallback is cached
    // separately.
    const QString key = name + QLatin1Char('\n') + generic + QLatin1Char('\n') + QString::number(int(fallback));
    if (const auto it = icons->constFind(key); it != icons->cend()) return *it;
    QIcon icon = QIcon::fromTheme(name);
    // Tried in order: the name, then the generic name, then the style's icon.
    if (icon.isNull() && !generic.isEmpty()) icon = QIcon::fromTheme(generic);
    if (icon.isNull()) icon = style->standardIcon(fallback);
    icons->insert(key, icon);
    return icon;
}


QString DriveKindText(DriveKind kind) {
    switch (kind) {
        case DriveKind::Removable: return QStringLiteral("Removable Disk");
        case DriveKind::Fixed: return QStringLiteral("Local Disk");
        case DriveKind::Network: return QStringLiteral("Network Drive");
        case DriveKind::Optical: return QStringLiteral("CD Drive");
        case DriveKind::RamDisk: return QStringLiteral("RAM Disk");
    }
    // A kind not listed gives empty text.
    return {};
}

EntryType TypeOfItem(const ShellItem& item) {
    // The Folder attribute wins over the mode, so a link to a folder is LinkToDir. A link that is
    // not a folder is LinkToFile when its target's mode is known, and DanglingLink otherwise. A
    // mode of 0 falls through to File.
    const bool link = item.attributes & ItemAttr::Link;
    if (item.attributes & ItemAttr::Folder) return link ? EntryType::LinkToDir : EntryType::Dir;
    if (link) return item.stat.targetMode ? EntryType::LinkToFile : EntryType::DanglingLink;
    const quint32 m = item.stat.mode;
    if (S_ISDIR(m)) return EntryType::Dir;
    if (S_ISFIFO(m)) return EntryType::Fifo;
    if (S_ISSOCK(m)) return EntryType::Socket;
    if (S_ISCHR(m)) return EntryType::CharDevice;
    if (S_ISBLK(m)) return EntryType::BlockDevice;
    return EntryType::File;
}

// Appends one entry and one extra per item, in the items' order, so index i of entries and extras
// always describes the same item.
void ConvertItems(std::vector<ShellItem>& items, const NsContext& context, FolderModel::VirtualBatch& out) {
    std::vector<Drive> drives;
    // Drives are read once per call and used to label the items that are mount points.
    if (context.volumes) drives = context.volumes->Volumes();
    // Owner names are cached across the whole batch.
    UserNameCache owners;
    for (ShellItem& item : items) {
        Entry e;
        // Trash items use their stored name, file-system items their last id's bytes, and
        // everything else its display name in UTF-8.
        if (item.trash)
            e.name = item.trash->name;
        else if (item.pidl.IsFileSystem())
            e.name = item.pidl.LastId();
        else
            e.name = item.name.toUtf8();
        e.displayName = item.name;
        e.type = TypeOfItem(item);
        e.hidden = item.attributes & ItemAttr::Hidden;
        // A mode of 0 means no stat was available: hasDetails stays false, so Size, Attributes and
        // Owner stay empty.
        if (item.stat.mode) {
            e.hasDetails = true;
            e.mode = item.stat.mode;
            // A negative size is stored as 0.
            e.size = quint64(std::max<qint64>(0, item.stat.size));
            e.mtimeNs = item.stat.mtimeNs;
            e.atimeNs = item.stat.atimeNs;
            e.ctimeNs = item.stat.ctimeNs;
            // A negative btimeNs means the birth time is unknown.
            e.hasBirthTime = item.stat.btimeNs >= 0;
            e.btimeNs = e.hasBirthTime ? item.stat.btimeNs : 0;
            e.uid = item.stat.uid;
            e.gid = item.stat.gid;
            e.owner = owners.User(e.uid);
        }
        FolderModel::Extra x;
        x.pidl = item.pidl;
        x.attributes = item.attributes;
        if (item.trash) {
            x.trashedPath = item.trash->filesPath;
            x.infoPath = item.trash->infoPath;
        }
        if (item.trash && item.trash->info) {
            x.origPath = item.trash->info->path;
            x.deleted = item.trash->info->deletionDate;
        }
        // An item whose PIDL is a mount point gets its drive's kind as its type text. Later
        // matching drives overwrite earlier ones.
        for (const Drive& d : drives)
            if (item.pidl == PIDL::FromPath(d.mountPoint)) x.typeText = DriveKindText(d.kind);
        // Items in the Trash are files and folders: their type comes from their names.
        if (x.typeText.isEmpty() && !item.pidl.IsFileSystem() && !item.trash) x.typeText = QStringLiteral("System Folder");
        out.entries.push_back(std::move(e));
        out.extras.push_back(std::move(x));
    }
}

// The filter's kinds of an item; x is null for the items of a file-system folder.
quint32 KindsOf(const Entry& e, const FolderModel::Extra* x) {
    // Without an extra, a folder-like entry counts as both a file-system item and an ancestor.
    if (!x) return ShellObjFilter::ItemWord(e.IsFolderLike(), true, e.IsFolderLike(), e.IsLink(), e.hidden);
    const bool folder = (x->attributes & ItemAttr::Folder) || e.IsFolderLike();
    const bool fileSystem = x->pidl.IsFileSystem();
    // Ancestors are file-system folders plus Computer and Desktop.
    const bool ancestor = folder && (fileSystem || x->pidl == PIDL::Computer() || x->pidl == PIDL::Desktop());
    const bool link = (x->attributes & ItemAttr::Link) || e.IsLink();
    return ShellObjFilter::ItemWord(folder, fileSystem, ancestor, link, e.hidden || (x->attributes & ItemAttr::Hidden));
}

}  // namespace

namespace {
FolderLister::SourceFactory& DefaultSource() {
    // A function-local static, created on first use and shared by every model.
    static FolderLister::SourceFactory factory;
    return factory;
}
}  // namespace

// Affects only models constructed afterwards without a source of their own.
void FolderModel::SetDefaultSource(FolderLister::SourceFactory factory) { DefaultSource() = std::move(factory); }

FolderModel::FolderModel(QObject* parent, FolderLister::SourceFactory source)
    : QAbstractTableModel(parent), m_lister(source ? std::move(source) : DefaultSource()), m_thumbCache(std::make_unique<ThumbCache>()) {
    m_sort.keys = {{SortColumn::Name, true}};
    // Type text is looked up by index, so a virtual item's extra text takes precedence.
    // StartFileListing removes this callback before handing the sort to the worker.
    m_sort.typeText = [this](const Entry&, std::size_t i) { return TypeTextOf(i); };
}

QString FolderModel::TypeTextOf(size_t i) const {
    // The extra's text wins when there is one; otherwise the text comes from the entry's name and
    // type.
    if (i < m_extras.size() && !m_extras[i].typeText.isEmpty()) return m_extras[i].typeText;
    return FileTypeText(m_entries[i]);
}

FolderModel::~FolderModel() {
    // Stops the lister and raises the virtual worker's stop flag. Results posted later are dropped
    // by the QPointer check.
    m_lister.Cancel();
    if (m_virtualStop) *m_virtualStop = true;
}

std::vector<int> FolderModel::DefaultColumns(PIDL::Root kind) {
    switch (kind) {
        case PIDL::Root::Trash: return {Name, OrigLocation, DateDeleted, Size, Type, Modified};
        case PIDL::Root::Computer:
        case PIDL::Root::Network: return {Name, Type, TotalSize, FreeSpace};
        default: return {Name, Size, Type, Modified};
    }
}

std::vector<int> FolderModel::AvailableColumns(PIDL::Root kind) {
    switch (kind) {
        case PIDL::Root::Trash: return {Name, OrigLocation, DateDeleted, Size, Type, Modified, Accessed, Owner};
        case PIDL::Root::Computer:
        case PIDL::Root::Network: return {Name, Type, TotalSize, FreeSpace};
        default: return {Name, Size, Type, Modified, Created, Accessed, Attributes, Owner, LinkTarget};
    }
}

void FolderModel::Open(const PIDL& folder) {
    // Order matters here: the old listing is cancelled and its queued batches and offset are
    // dropped before the rows are reset, so no stale batch can add rows to the new folder.
    m_lister.Cancel();
    m_queue.clear();
    m_queueOffset = 0;
    if (m_virtualStop) *m_virtualStop = true;
    m_virtualStop.reset();
    beginResetModel();
    m_entries.clear();
    m_extras.clear();
    m_sorted.clear();
    m_order.clear();
    m_rowOf.clear();
    InvalidateNames();
    endResetModel();
    // Only the asked set is cleared; the pixmaps stay, keyed by full path.
    m_thumbCache->asked.clear();
    m_pidl = folder;
    m_error = 0;
    m_errorText.clear();
    m_loading = true;
    Q_EMIT loadingChanged(true);
    // Any Refresh still running for the previous folder is abandoned along with its shadow
    // listing.
    m_refreshing = false;
    m_shadow.clear();
    if (folder.IsFileSystem()) {
        StartFileListing();
        return;
    }
    QPointer<FolderModel> self(this);
    // Each virtual listing takes the next value of a counter shared by all models, starting at
    // 2^62.
    static std::atomic<quint64> virtualGenerations{1ull << 62};
    m_generation = ++virtualGenerations;
    // Shared with the worker. Open, the destructor and the task's stop token all set it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_virtualStop = stop;
    // A volume that hangs keeps its own thread, never the window or the pool.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("list ") + folder.Path(), Executor::Lane::MayHang,
        [self, stop, folder, generation = m_generation, context = CurrentNsContext()](const Executor::Task& task) {
        // The callback links the executor's stop request to the same flag, for as long as the
        // lambda runs.
        std::stop_callback stopWith(task.StopToken(), [stop] { *stop = true; });
        auto batch = std::make_shared<VirtualBatch>();
        batch->generation = generation;
        const iShellFolder::Ptr sf = iShellFolder::BindToAbs(folder, context);
        // A folder that cannot be bound reports EINVAL with no items.
        iShellFolder::EnumResult r = sf ? sf->Enumerate(stop.get()) : iShellFolder::EnumResult{{}, EINVAL};
        // A stopped listing posts nothing.
        if (*stop) return;
        batch->error = r.error;
        ConvertItems(r.items, *context, *batch);
        // Only Computer and Network get the second batch with volume sizes.
        const bool volumes = folder == PIDL::Computer() || folder == PIDL::Network();
        std::vector<PIDL> roots;
        if (volumes)
            for (const Extra& x : batch->extras) roots.push_back(x.pidl);
        // The names are posted before any size is read. The QPointer drops the batch if the model
        // is gone.
        task.Post([self, batch] { if (self) self->OnVirtualBatch(batch); });
        if (!volumes) return;
        // The sizes come second: a dead server delays only its own numbers.
        auto sizes = std::make_shared<VirtualBatch>();
        sizes->generation = generation;
        sizes->details = true;
        for (const PIDL& root : roots) {
            // The stop flag is checked before each volume, so a stopped listing reads no further
            // sizes.
            if (*stop) return;
            Extra x;
            struct statvfs st;
            // If statvfs fails, that volume keeps Extra's default numbers; the index still lines
            // up with the entries.
            if (statvfs(root.NativePath().constData(), &st) == 0) {
                // Blocks times fragment size. For example, 1,000,000 blocks of 4096 bytes is
                // 4,096,000,000 bytes.
                x.total = qint64(st.f_blocks) * qint64(st.f_frsize);
                x.avail = qint64(st.f_bavail) * qint64(st.f_frsize);
            }
            sizes->extras.push_back(std::move(x));
        }
        task.Post([self, sizes] { if (self) self->OnVirtualBatch(sizes); });
    });
    // When the executor refuses, a queued EAGAIN batch finishes the load through OnVirtualBatch
    // after Open has returned.
    if (!started) {
        auto refused = std::make_shared<VirtualBatch>();
        refused->generation = m_generation;
        refused->error = EAGAIN;
        QMetaObject::invokeMethod(this, [this, refused] { OnVirtualBatch(refused); }, Qt::QueuedConnection);
    }
}

void FolderModel::StartFileListing() {
    // The worker sorts too: a large folder's sort would hold up the window.
    ListOptions options;
    // The worker sorts only when no extra column is the sort key, because extra keys need
    // m_extras.
    if (m_extraSort < 0) {
        // Nothing of this model may be reached from the worker: a file-system
        // folder's type texts come from the names alone.
        auto sort = std::make_shared<SortOptions>(m_sort);
        // The callback captures this model, so it is removed before the sort goes to the worker.
        sort->typeText = nullptr;
        options.sort = std::move(sort);
    }
    // A snapshot of the sort counter; the Done batch compares against it before trusting the
    // worker's order.
    m_sortAtStart = m_sortChanges;
    m_renamedWhileListing = false;
    m_listedNames.clear();
    QPointer<FolderModel> self(this);
    // The sink runs on the worker: it only posts the batch to the GUI thread.
    m_generation = m_lister.Start(m_pidl.NativePath(), [self](ListBatch&& b) {
        // This runs on the worker: the batch is moved into shared ownership and posted as it is.
        auto batch = std::make_shared<ListBatch>(std::move(b));
        PostToGui([self, batch] { if (self) self->OnBatch(batch); });
    }, options);
}

void FolderModel::Refresh() {
    // A folder that was read completely stays on show, selection and all, until its new
    // listing is complete: nobody acts on a half-read list or a selection that is not
    // back yet. Virtual folders, and folders still being read, start over.
    if (!m_pidl.IsFileSystem() || m_loading || m_error != 0) {
        Open(m_pidl);
        return;
    }
    m_lister.Cancel();
    m_queue.clear();
    m_queueOffset = 0;
    // The new listing fills m_shadow while m_entries stays on show.
    m_shadow.clear();
    m_refreshing = true;
    m_loading = true;
    Q_EMIT loadingChanged(true);
    StartFileListing();
}

void FolderModel::TakeRefreshed(int error) {
    beginResetModel();
    // The exchange also leaves m_shadow empty.
    m_entries = std::exchange(m_shadow, {});
    // Extras are cleared as well; this path only handles file-system folders, which keep none.
    m_extras.clear();
    m_order.clear();
    m_rowOf.clear();
    InvalidateNames();
    m_thumbCache->asked.clear();
    m_refreshing = false;
    TakeListedNames();
    // Rows are rebuilt inside a single reset, using the worker's order when Done provided one.
    BuildOrder();
    endResetModel();
    m_error = error;
    m_loading = false;
    Q_EMIT loadingChanged(false);
    Q_EMIT loaded(m_error);
}

void FolderModel::OnVirtualBatch(const std::shared_ptr<VirtualBatch>& batch) {
    // A batch from a replaced listing is ignored.
    if (batch->generation != m_generation) return;
    if (batch->details) {
        // Sizes are matched by index, up to the shorter of the two lists.
        for (size_t i = 0; i < batch->extras.size() && i < m_extras.size(); ++i) {
            m_extras[i].total = batch->extras[i].total;
            m_extras[i].avail = batch->extras[i].avail;
        }
        if (!m_order.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        // A resort happens only when the rows are sorted by one of the size columns.
        if (m_extraSort == TotalSize || m_extraSort == FreeSpace) Resort();
        return;
    }
    beginResetModel();
    m_entries = std::move(batch->entries);
    m_extras = std::move(batch->extras);
    m_sorted.clear();
    m_order.clear();
    // Every entry starts without a row; FinishLoading's Resort builds the rows.
    m_rowOf.assign(m_entries.size(), -1);
    InvalidateNames();
    endResetModel();
    FinishLoading(batch->error);
}

void FolderModel::OnBatch(const std::shared_ptr<ListBatch>& batch) {
    if (batch->generation != m_generation) return;  // from a listing already replaced
    m_queue.push_back(batch);
    // Only the first batch into an empty queue starts Drain; later ones are picked up by the
    // running drain or its timer.
    if (m_queue.size() == 1) Drain();
}

// Takes in what the lister delivered, a slice at a time, and shows the new rows once
// per turn of the event loop: the view lays out all of its rows after every insertion,
// and moving entries into fresh memory costs a page fault every few dozen of them.
void FolderModel::Drain() {
    // Each turn of the event loop gets about 10 ms, moving names in slices of 2048.
    constexpr size_t kSlice = 2048;
    QElapsedTimer spent;
    spent.start();
    while (!m_queue.empty() && spent.elapsed() < 10) {
        std::shared_ptr<ListBatch> front = m_queue.front();
        if (front->kind == ListBatch::Kind::Names) {
            std::vector<Entry>& target = m_refreshing ? m_shadow : m_entries;
            // The first names are taken over whole, without moving an entry: the worker
            // made room there for the whole folder.
            const bool whole = m_queueOffset == 0 && target.empty();
            // Room for every name that is here: growing by doubling would move and
            // fault in the entries again and again.
            if (m_queueOffset == 0) {
                // The count includes the entries already held plus every Names batch waiting in
                // the queue.
                size_t names = target.size();
                for (const auto& b : m_queue)
                    if (b->kind == ListBatch::Kind::Names) names += b->entries.size();
                // Still geometric: a slow volume sends many small batches.
                const size_t room = whole ? front->entries.capacity() : target.capacity();
                // For example, with room 1000, 1200 names reserve 2000, but 2500 names reserve
                // exactly 2500.
                if (names > room) names = std::max(names, room * 2);
                if (!whole) target.reserve(names);
                if (!m_refreshing) {
                    // As far as the worker's guess goes: later batches then move no row.
                    const size_t rows = std::max(names, room);
                    m_sorted.reserve(rows);
                    m_order.reserve(rows);
                    m_rowOf.reserve(rows);
                }
            }
            // For example, 5000 names added to a non-empty target go in three turns: 0–2048,
            // 2048–4096, 4096–5000.
            const size_t to = whole ? front->entries.size() : std::min(front->entries.size(), m_queueOffset + kSlice);
            TakeNames(*front, m_queueOffset, to);
            m_queueOffset = to;
            // A partly taken batch stays at the front with its offset, and the loop goes on while
            // time is left.
            if (to < front->entries.size()) continue;
            m_queue.pop_front();
            m_queueOffset = 0;
            continue;
        }
        const quint64 generation = m_generation;
        // Names taken so far become rows before Details or Done, so their indexes refer to
        // existing rows. A slot reached from those signals may open another folder, hence the
        // generation check.
        ShowNewRows();
        if (generation != m_generation) return;  // a slot opened another folder
        // The batch is popped before TakeBatch, whose signals may lead back into the model.
        m_queue.pop_front();
        TakeBatch(front);
        if (generation != m_generation) return;
    }
    const quint64 generation = m_generation;
    ShowNewRows();
    if (generation != m_generation) return;
    if (!m_queue.empty()) {
        // Work left over runs next turn; the captured generation makes a timer from a replaced
        // listing do nothing.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation && !m_queue.empty()) Drain();
        });
    }
}

void FolderModel::TakeNames(ListBatch& batch, size_t from, size_t to) {
    if (from >= to) return;
    std::vector<Entry>& target = m_refreshing ? m_shadow : m_entries;
    // A whole batch into an empty target is moved rather than copied entry by entry.
    if (target.empty() && from == 0 && to == batch.entries.size()) {
        target = std::move(batch.entries);
        batch.entries.clear();
        return;
    }
    target.insert(target.end(), std::make_move_iterator(batch.entries.begin() + qsizetype(from)),
                  std::make_move_iterator(batch.entries.begin() + qsizetype(to)));
}

// The entries taken in since the last call become rows, those the filter hides aside.
void FolderModel::ShowNewRows() {
    const size_t base = m_sorted.size();
    const size_t end = m_entries.size();
    // During a refresh the names go to m_shadow and become no rows.
    if (m_refreshing || base >= end) return;
    std::vector<char> included(end - base);
    int shown = 0;
    for (size_t i = base; i < end; ++i) {
        const Entry& e = m_entries[i];
        // The filter is asked once per new entry, with no extra because these are file-system
        // items.
        shown += (included[i - base] = !m_include || m_include(e, KindsOf(e, nullptr))) ? 1 : 0;
    }
    const int first = int(m_order.size());
    // New rows are always appended at the end, unsorted until FinishLoading resorts. For example,
    // with 10 rows and 3 new entries shown, rows 10–12 are inserted.
    if (shown) beginInsertRows({}, first, first + shown - 1);
    for (size_t i = base; i < end; ++i) {
        const int entry = int(i);
        m_sorted.push_back(entry);
        if (included[i - base]) m_order.push_back(entry);
        m_rowOf.push_back(included[i - base] ? int(m_order.size()) - 1 : -1);
        // If the name index has been built, it is kept current; an existing name keeps its first
        // entry.
        if (m_byNameValid && !m_byName.contains(m_entries[i].name)) m_byName.insert(m_entries[i].name, entry);
    }
    if (shown) endInsertRows();
}

void FolderModel::TakeBatch(const std::shared_ptr<ListBatch>& batch) {
    switch (batch->kind) {
        case ListBatch::Kind::Names:
            TakeNames(*batch, 0, batch->entries.size());
            ShowNewRows();
            break;
        case ListBatch::Kind::Details: {
            if (m_refreshing) {
                // Details replace entries by position first + i; positions beyond the list are
                // skipped.
                for (size_t i = 0; i < batch->entries.size(); ++i)
                    if (const size_t at = size_t(batch->first) + i; at < m_shadow.size()) m_shadow[at] = std::move(batch->entries[i]);
                break;
            }
            for (size_t i = 0; i < batch->entries.size(); ++i) {
                const size_t at = size_t(batch->first) + i;
                if (at < m_entries.size()) m_entries[at] = std::move(batch->entries[i]);
            }
            // Until the listing is sorted, rows are the entries in their order: only the
            // batch's rows changed. A view does work for every row of the range.
            const int first = batch->first, last = batch->first + int(batch->entries.size()) - 1;
            // The narrow update needs the rows to match the entries one to one at both ends of the
            // batch. For example, first 100 with 50 entries changes rows 100–149; anything else
            // refreshes every row.
            if (m_order.size() == m_entries.size() && last < rowCount() && m_order[size_t(first)] == first &&
                m_order[size_t(last)] == last)
                Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
            else if (!m_order.empty())
                Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
            break;
        }
        // Taken only if the worker's order covers every entry, the sort counter has not changed
        // since the start, and no extra column is the key.
        case ListBatch::Kind::Done:
            // The worker's order holds while the sort and the entries are the ones it saw.
            if (!batch->order.empty() && batch->order.size() == (m_refreshing ? m_shadow : m_entries).size() &&
                m_sortChanges == m_sortAtStart && m_extraSort < 0)
                m_presorted = std::move(batch->order);
            // The worker's name index is used only when it covers every entry.
            const bool indexed = batch->byName.size() == qsizetype((m_refreshing ? m_shadow : m_entries).size());
            // The worker's name index, unless a rename has changed a name meanwhile.
            if (indexed && !m_renamedWhileListing) m_listedNames = std::move(batch->byName);
            m_errorText = batch->errorText;
            if (m_refreshing)
                TakeRefreshed(batch->error);
            else
                FinishLoading(batch->error);
            break;
    }
}

void FolderModel::TakeListedNames() {
    if (m_listedNames.isEmpty()) return;
    // The exchange leaves m_listedNames empty, so the index is taken over only once.
    m_byName = std::exchange(m_listedNames, {});
    m_byNameValid = true;
}

void FolderModel::FinishLoading(int error) {
    // The name index and the state are set before Resort, which consumes any worker order, and the
    // signals come last, after the rows are final.
    TakeListedNames();
    m_error = error;
    m_loading = false;
    Resort();
    Q_EMIT loadingChanged(false);
    Q_EMIT loaded(m_error);
}

void FolderModel::SetSort(std::vector<SortKey> keys) {
    // Bumping the counter makes any sort the worker already did stale.
    ++m_sortChanges;
    m_sort.keys = std::move(keys);
    m_extraSort = -1;
    Resort();
    // The titles mark the keys after the first.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void FolderModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    const bool ascending = order == Qt::AscendingOrder;
    // Columns after LinkTarget exist only in extras, not in SortColumn: the rows are sorted by
    // Name, then stable-sorted by the extra key.
    if (column > LinkTarget) {
        ++m_sortChanges;
        m_sort.keys = {{SortColumn::Name, true}};
        m_extraSort = column;
        m_extraAscending = ascending;
        Resort();
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
        return;
    }
    SetSort({{SortColumn(column), ascending}});
}

void FolderModel::SetIncludeFilter(ItemFilter include) {
    m_include = std::move(include);
    Refilter();
}

quint32 FolderModel::ItemKinds(size_t entry) const {
    // Only virtual folders have extras; file-system entries pass null.
    return KindsOf(m_entries[entry], entry < m_extras.size() ? &m_extras[entry] : nullptr);
}

void FolderModel::Refilter() { Relayout(false); }

void FolderModel::Resort() { Relayout(true); }

void FolderModel::Relayout(bool sort) {
    // Rows move as a whole: the selection keeps one index per row, not one per cell.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selections and the current item follow their entries to the new rows; those of
    // entries the filter now hides are dropped.
    const QModelIndexList before = persistentIndexList();
    // The entry behind each persistent index is noted before the rows change.
    std::vector<int> entryOf;
    entryOf.reserve(size_t(before.size()));
    for (const QModelIndex& i : before) entryOf.push_back(m_order[size_t(i.row())]);
    if (sort)
        BuildOrder();
    else
        FilterRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        // An entry that is now hidden gets row -1, so its persistent index becomes invalid.
        const int row = m_rowOf[size_t(entryOf[size_t(k)])];
        after.append(row < 0 ? QModelIndex() : index(row, before[k].column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The rows: the entries in the sort order, without those the filter hides.
void FolderModel::BuildOrder() {
    // A worker's order is used once and then cleared.
    m_sorted = m_presorted.empty() ? SortOrder(m_entries, m_sort) : std::exchange(m_presorted, {});
    // An extra sort applies only while extras run parallel to the entries.
    if (m_extraSort >= 0 && m_extraSort < int(ColumnCount) && m_extras.size() == m_entries.size()) {
        const auto key = [this](int i) -> std::pair<qint64, QByteArray> {
            const Extra& x = m_extras[size_t(i)];
            switch (m_extraSort) {
                case OrigLocation: return {0, x.origPath};
                // An invalid date counts as 0, so it sorts first when ascending.
                case DateDeleted: return {x.deleted.isValid() ? x.deleted.toMSecsSinceEpoch() : 0, {}};
                case TotalSize: return {x.total, {}};
                case FreeSpace: return {x.avail, {}};
                default: return {0, {}};
            }
        };
        // Stable, so items with equal keys keep their Name order. For example, two volumes with
        // the same free space stay alphabetical.
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
            return m_extraAscending ? key(a) < key(b) : key(b) < key(a);
        });
    }
    FilterRows();
}

// One pass over the listing held; nothing is sorted or read again.
void FolderModel::FilterRows() {
    // When m_sorted does not cover the entries, the listing's own order is used.
    if (m_sorted.size() != m_entries.size()) {
        m_sorted.resize(m_entries.size());
        std::iota(m_sorted.begin(), m_sorted.end(), 0);
    }
    m_order.clear();
    m_order.reserve(m_sorted.size());
    // Every entry starts at -1 and gets a row only if the filter includes it.
    m_rowOf.assign(m_entries.size(), -1);
    for (const int i : m_sorted) {
        if (!Includes(size_t(i))) continue;
        m_rowOf[size_t(i)] = int(m_order.size());
        m_order.push_back(i);
    }
}

PIDL FolderModel::PidlAt(int row) const {
    // A row out of range gives an empty PIDL.
    if (row < 0 || row >= rowCount()) return {};
    const size_t i = size_t(m_order[size_t(row)]);
    // Virtual items carry their full PIDL; file-system rows are the folder plus the entry's name.
    if (i < m_extras.size()) return m_extras[i].pidl;
    return m_pidl.Append(m_entries[i].name);
}

const FolderModel::Extra* FolderModel::ExtraAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const size_t i = size_t(m_order[size_t(row)]);
    return i < m_extras.size() ? &m_extras[i] : nullptr;
}

QString FolderModel::PathAt(int row) const {
    const PIDL p = PidlAt(row);
    // Non-file-system items give an empty path.
    return p.IsFileSystem() ? p.Path() : QString();
}

int FolderModel::RowOfName(const QByteArray& name) const {
    // The index is built lazily on the first lookup after it was invalidated.
    if (!m_byNameValid) {
        m_byName.clear();
        m_byName.reserve(qsizetype(m_entries.size()));
        // Backwards, so that of two equal names (virtual folders) the first one wins.
        for (size_t i = m_entries.size(); i-- > 0;) m_byName.insert(m_entries[i].name, int(i));
        // m_lookupWork counts the entries indexed plus one per lookup.
        m_lookupWork += m_entries.size();
        m_byNameValid = true;
    }
    ++m_lookupWork;
    const auto it = m_byName.constFind(name);
    // An entry that is not yet a row, or is filtered out, gives -1.
    if (it == m_byName.cend() || size_t(*it) >= m_rowOf.size()) return -1;
    return m_rowOf[size_t(*it)];
}

std::vector<int> FolderModel::RowsOfNames(const QList<QByteArray>& names) const {
    // The result is sorted and free of duplicates; names not found are left out.
    std::vector<int> rows;
    rows.reserve(size_t(names.size()));
    for (const QByteArray& name : names)
        if (const int row = RowOfName(name); row >= 0) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int FolderModel::RowOfPidl(const PIDL& pidl) const {
    // File-system folders look up by name, and only when the PIDL's parent is this folder. Virtual
    // folders scan the rows.
    if (m_extras.empty()) return pidl.Parent() == m_pidl ? RowOfName(pidl.LastId()) : -1;
    for (size_t row = 0; row < m_order.size(); ++row)
        if (m_extras[size_t(m_order[row])].pidl == pidl) return int(row);
    return -1;
}

int FolderModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no row has children.
    return parent.isValid() ? 0 : int(m_order.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString FolderModel::ColumnTitle(int column) {
    static const char* const titles[] = {"Name", "Size", "Type", "Date modified", "Date created",
                                         "Date accessed", "Attributes", "Owner", "Link target",
                                         "Original Location", "Date Deleted", "Total Size", "Free Space"};
    // Any column out of range has an empty title.
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(titles[column]) : QString();
}

QString FolderModel::FormatSize(quint64 size) {
    // One decimal, with 1024-based units.
    return QLocale().formattedDataSize(qint64(size), 1, QLocale::DataSizeTraditionalFormat);
}

QString FolderModel::AttributesText(const Entry& e) {
    QString s;
    // Four flags, a space, then nine permission letters. For example, a hidden, writable 0644 file
    // gives "H-- rw-r--r--".
    s += e.hidden ? QLatin1Char('H') : QLatin1Char('-');
    // R marks a missing owner write bit.
    s += (e.mode & S_IWUSR) ? QLatin1Char('-') : QLatin1Char('R');
    s += e.IsLink() ? QLatin1Char('L') : QLatin1Char('-');
    s += QLatin1Char(' ');
    static const char rwx[] = "rwxrwxrwx";
    // 0400 >> i steps through r, w, x for owner, group and other.
    for (int i = 0; i < 9; ++i) s += (e.mode & (0400u >> i)) ? QLatin1Char(rwx[i]) : QLatin1Char('-');
    return s;
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // The header's arrow shows the first sort key; later keys get a small arrow and
        // their place: "Name ▲2".
        QString title = ColumnTitle(section);
        // Only keys after the first are marked, and none during an extra sort. For example, keys
        // Type ascending then Name descending title the Name column "Name ▼2".
        for (size_t k = 1; k < m_sort.keys.size() && m_extraSort < 0; ++k)
            if (int(m_sort.keys[k].column) == section)
                title += QStringLiteral(" %1%2").arg(QChar(m_sort.keys[k].ascending ? 0x25B2 : 0x25BC)).arg(k + 1);
        return title;
    }
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole &&
        (section == Size || section == TotalSize || section == FreeSpace))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid()) return f;
    // Every valid item can be dragged.
    f |= Qt::ItemIsDragEnabled;
    // Only items of a file-system folder are renamed in place.
    if (index.column() == Name && m_extras.empty() && m_pidl.IsFileSystem()) f |= Qt::ItemIsEditable;
    return f;
}

bool FolderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != Name) return false;
    const QString name = value.toString();
    // An unchanged name returns false and starts no rename.
    if (name == FileNameToEdit(EntryAt(index.row()).name)) return false;
    Rename(index.row(), name);
    return true;
}

QString FolderModel::CheckNewName(const QString& name) {
    // For example, "." and ".." are refused.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("The name \"%1\" cannot be used.").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QStringLiteral("A file name cannot contain the character /.");
    bool encodable = false;
    const QByteArray bytes = FileNameFromEdit(name, &encodable);
    if (!encodable) return NotAFileNameText();
    // The limit is checked on the encoded bytes, so a multi-byte character counts more than once.
    if (bytes.size() > NAME_MAX)
        return QStringLiteral("The name is too long (at most %1 bytes).").arg(NAME_MAX);
    return {};
}

namespace {

QString SystemText(int err) { return QString::fromLocal8Bit(strerror(err)); }

}  // namespace

void FolderModel::Rename(int row, const QString& newName) {
    // The same conditions as flags(): renaming happens only in file-system folders.
    if (row < 0 || row >= rowCount() || !m_pidl.IsFileSystem() || !m_extras.empty()) return;
    const QByteArray oldName = EntryAt(row).name;
    const QString problem = CheckNewName(newName);
    if (!problem.isEmpty()) {
        Q_EMIT renameFailed(oldName, newName, problem);
        return;
    }
    const QByteArray newBytes = FileNameFromEdit(newName);
    const QByteArray folder = m_pidl.NativePath();
    // base ends with exactly one slash, whether or not the folder path already had one.
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    const Executor::Handle task = Executor::Current().Run(
        QStringLiteral("rename ") + QFile::decodeName(base + oldName), Executor::Lane::MayHang,
        [base, oldName, newBytes](const Executor::Task&) {
            // The engine's rename: never replaces, also where the file system lacks the flag.
            return fileop::RenameNoReplace(AT_FDCWD, QByteArray(base + oldName).constData(), AT_FDCWD,
                                   QByteArray(base + newBytes).constData());
        },
        this, [this, base, oldName, newBytes, newName](int err) {
            // EEXIST gets its own wording; any other error uses the system's text.
            if (err) {
                Q_EMIT renameFailed(
                    oldName, newName,
                    QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                        .arg(QFile::decodeName(oldName), QFile::decodeName(newBytes),
                             err == EEXIST ? QStringLiteral("an item with that name already exists") : SystemText(err)));
                return;
            }
            // The entries change only if the model still shows the folder the rename ran in; both
            // sides are compared with a trailing slash.
            if (m_pidl.NativePath() + (m_pidl.NativePath().endsWith('/') ? "" : "/") == base) {
                for (Entry& e : m_entries)
                    if (e.name == oldName) {
                        e.name = newBytes;
                        e.displayName = QFile::decodeName(newBytes);
                        // The hidden flag follows the new name's leading dot.
                        e.hidden = newBytes.startsWith('.');
                    }
                InvalidateNames();
                // A worker name index would now be out of date, so Done will not take it.
                m_renamedWhileListing = true;
                Resort();
            }
            Q_EMIT renamed(oldName, newBytes);
        });
    // The executor refused the task.
    if (!task) Q_EMIT renameFailed(oldName, newName, task.Error());
}

QStringList FolderModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
}

QMimeData* FolderModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex& i : indexes) {
        // Indexes cover several columns per row; each row yields one URL.
        if (rows.contains(i.row())) continue;
        rows.insert(i.row());
        const PIDL p = PidlAt(i.row());
        // From bytes: a name that is not valid text must still name the same file.
        if (p.IsFileSystem()) urls << QUrl::fromEncoded(FileUrlOf(p.NativePath()));
    }
    // With no file-system items there is nothing to drag, so no data is returned.
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void FolderModel::SetThumbnails(ThumbnailLoader* loader, int pixels) {
    // The old loader is disconnected only when it is being replaced.
    if (m_thumbs != loader && m_thumbs) disconnect(m_thumbs, nullptr, this, nullptr);
    if (loader && m_thumbs != loader) connect(loader, &ThumbnailLoader::ready, this, &FolderModel::OnThumbnail);
    m_thumbs = loader;
    // A new size invalidates the cached pixmaps, the asked set and any pending requests.
    if (m_thumbPixels != pixels) {
        m_thumbCache->pixmaps.clear();
        m_thumbCache->asked.clear();
        if (m_thumbs) m_thumbs->CancelPending();
    }
    m_thumbPixels = pixels;
    // Every Name cell's icon is asked for again.
    if (!m_order.empty()) Q_EMIT dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::DecorationRole});
}

void FolderModel::OnThumbnail(const QByteArray& path, int pixels, const QImage& image) {
    if (pixels != m_thumbPixels || image.isNull()) return;
    const QByteArray folder = m_pidl.NativePath();
    const qsizetype slash = path.lastIndexOf('/');
    // The file must lie directly in the current folder, with or without a trailing slash. For
    // example, folder "/a/b" and path "/a/b/c.png" give "c.png"; folder "/" matches "/x.png"
    // through first(slash + 1).
    if (slash < 0 || (path.first(slash) != folder && path.first(slash + 1) != folder)) return;
    m_thumbCache->pixmaps.insert(path, new QPixmap(QPixmap::fromImage(image)));
    // The pixmap is cached even when the file is not a row; only a shown row triggers a repaint.
    const int row = RowOfName(path.sliced(slash + 1));
    if (row >= 0) Q_EMIT dataChanged(index(row, Name), index(row, Name), {Qt::DecorationRole});
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Rows index m_order, which leads to the entry in m_entries.
    const size_t entry = size_t(m_order[size_t(index.row())]);
    const Entry& e = m_entries[entry];
    const Extra* x = entry < m_extras.size() ? &m_extras[entry] : nullptr;
    switch (role) {
        case EntryIndexRole:
            return int(entry);
        case IsFolderRole:
            return e.IsFolderLike();
        case NameBytesRole:
            return e.name;
        case PathRole:
            return PathAt(index.row());
        case Qt::TextAlignmentRole:
            return index.column() == Size || index.column() == TotalSize || index.column() == FreeSpace
                       ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                       : QVariant();
        case Qt::EditRole:
            // Reversible: bytes that are not text must survive an edit of the rest.
            if (index.column() != Name) return {};
            // Virtual items edit their display name; file-system items edit text made from the
            // name's bytes.
            return x ? e.displayName : FileNameToEdit(e.name);
        case Qt::ToolTipRole:
            // Only file-system names get a tooltip.
            return index.column() == Name && x == nullptr ? QVariant(e.displayName) : QVariant();
        case Qt::DecorationRole: {
            if (index.column() != Name) return {};
            if (x && x->pidl == PIDL::Computer()) return ThemeIcon(QStringLiteral("computer"), {}, QStyle::SP_ComputerIcon);
            if (x && x->pidl == PIDL::Network()) return ThemeIcon(QStringLiteral("network-workgroup"), {}, QStyle::SP_DriveNetIcon);
            if (x && x->pidl == PIDL::Trash()) return ThemeIcon(QStringLiteral("user-trash"), {}, QStyle::SP_TrashIcon);
            // Items with a drive type text get the drive icon; the System Folder label does not
            // count.
            if (x && !x->typeText.isEmpty() && x->typeText != QLatin1String("System Folder"))
                return ThemeIcon(QStringLiteral("drive-harddisk"), {}, QStyle::SP_DriveHDIcon);
            // By name only: looking into the file would read it on the GUI thread.
            if (e.IsFolderLike()) return ThemeIcon(QStringLiteral("folder"), {}, QStyle::SP_DirIcon);
            if (e.IsLink() && e.type == EntryType::DanglingLink)
                return ThemeIcon(QStringLiteral("emblem-unreadable"), {}, QStyle::SP_FileLinkIcon);
            // Thumbnails only for file-system items with details whose name the loader accepts.
            if (m_thumbs && m_thumbPixels > 0 && !x && m_pidl.IsFileSystem() && e.hasDetails &&
                ThumbnailLoader::CanThumbnail(e.displayName)) {
                const QByteArray path = m_pidl.Append(e.name).NativePath();
                if (QPixmap* p = m_thumbCache->pixmaps.object(path)) return QIcon(*p);
                if (!m_thumbCache->asked.contains(path)) {
                    m_thumbCache->asked.insert(path);
                    // Each path is requested once, with the modification time in seconds, the size
                    // and the pixel size.
                    m_thumbs->Request(path, e.mtimeNs / 1000000000, qint64(e.size), m_thumbPixels);
                }
            }
            // The fallback icon comes from the file's name and entry type.
            const FileType type = FileTypeOf(e.displayName, e.type);
            return ThemeIcon(type.iconName, type.genericIconName, QStyle::SP_FileIcon);
        }
        case TileLinesRole: {
            QStringList lines{TypeTextOf(entry)};
            // Volumes with a known total get a free-space line, with a negative free value shown
            // as 0. Other files with details get their size.
            if (x && x->total >= 0)
                lines << QStringLiteral("%1 free of %2").arg(FormatSize(quint64(std::max<qint64>(0, x->avail))),
                                                             FormatSize(quint64(x->total)));
            else if (!e.IsFolderLike() && e.hasDetails)
                lines << FormatSize(e.size);
            return lines;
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
            // Folders and entries without details show no size.
            return e.IsFolderLike() || !e.hasDetails ? QString() : FormatSize(e.size);
        case Type:
            return TypeTextOf(entry);
        case Modified:
            return FormatTime(e.mtimeNs);
        case Created:
            return e.hasBirthTime ? FormatTime(e.btimeNs) : QString();
        case Accessed:
            return FormatTime(e.atimeNs);
        case Attributes:
            return e.hasDetails ? AttributesText(e) : QString();
        case Owner:
            return e.hasDetails ? e.owner : QString();
        case LinkTarget:
            return QFile::decodeName(e.linkTarget);
        case OrigLocation: {
            if (!x || x->origPath.isEmpty()) return {};
            const qsizetype slash = x->origPath.lastIndexOf('/');
            // Shows the parent folder of the original path; a path like "/file", with its slash at
            // 0, shows "/".
            return QFile::decodeName(slash > 0 ? x->origPath.first(slash) : QByteArray("/"));
        }
        case DateDeleted:
            return x && x->deleted.isValid() ? x->deleted.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
        case TotalSize:
            // A negative total or free value shows as empty.
            return x && x->total >= 0 ? FormatSize(quint64(x->total)) : QString();
        case FreeSpace:
            return x && x->avail >= 0 ? FormatSize(quint64(x->avail)) : QString();
        default:
            return {};
    }
}

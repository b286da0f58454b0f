/*
 * Builds the folder tree lazily, one Node per row, with each node owned by its parent's children
 * vector and an invisible m_top above the single top item. Expanding a row (fetchMore), Refresh,
 * Reread or Find calls StartReading, which gives the node a fresh generation, registers it in
 * m_reading, adds a "reading..." row if the node has no children yet, and lists the folder on a
 * worker: a FolderLister for directories, an Executor task for virtual folders. The worker turns
 * what it reads into a Listing of folder children and posts it to the GUI thread. There OnListed
 * looks the generation up; a reading that was restarted or forgotten is no longer registered, so
 * its late result is dropped. Merge then updates the children in place, and Forget cancels the
 * readings of a subtree before its nodes are freed.
 */
#include "panel/FolderTreeModel.h"

#include "corelib/Executor.h"
#include "corelib/PostToGui.h"
#include "corelib/ns/ShellFolder.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStyle>

#include <atomic>
#include <cerrno>

#include <sys/statfs.h>

// One row of the tree; children own their nodes, and parent is a plain back pointer that stays
// valid while the parent owns this node.
struct FolderTreeModel::Node {
    Node* parent = nullptr;
    PIDL pidl;
    QString name;
    bool hidden = false;
    bool placeholder = false;  // the "reading..." row
    bool hasSubfolders = true;  // the guess shown until the folder is read
    // Unread until StartReading, Reading until OnListed takes the result, then Read; a Read node
    // goes back to Reading when it is read again.
    enum class State { Unread, Reading, Read } state = State::Unread;
    int error = 0;
    std::vector<std::unique_ptr<Node>> children;
    // 0 until the first reading, which is why StartReading and Forget only unregister a nonzero
    // generation.
    quint64 generation = 0;
    std::unique_ptr<FolderLister> lister;
    std::shared_ptr<std::atomic<bool>> stop;  // a virtual folder's reading

    // Linear search of the parent's children, so it costs one step per sibling; a node without a
    // parent (m_top) is row 0.
    int Row() const {
        if (!parent) return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this) return int(i);
        return 0;
    }
    // StartReading adds a placeholder only to a node without children, so a node read again with
    // rows already shown never has one.
    bool HasPlaceholder() const { return children.size() == 1 && children.front()->placeholder; }
};

namespace {

// Starts at 1 so that 0 can mean "never read"; one counter for every model, so a generation never
// names two readings.
std::atomic<quint64> g_generations{1};

// The theme's icon by name, or the style's standard icon when the theme has none.
QIcon TreeIcon(const QString& name, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// Wraps the directory source: when the folder opens, asks its file system once whether
// link counts tell the number of subdirectories. Runs on the lister's worker.
class ProbingSource : public FolderSource {
public:
    ProbingSource(std::unique_ptr<FolderSource> inner, std::shared_ptr<std::atomic<bool>> countsSubdirs)
        : m_inner(std::move(inner)), m_counts(std::move(countsSubdirs)) {}
    int Open(const QByteArray& path) override {
        const int r = m_inner->Open(path);
        struct statfs sfs;
        // The flag is written only when the folder opened and statfs succeeded; otherwise it keeps
        // its initial false and no link-count guesses are made.
        if (r == 0 && statfs(path.constData(), &sfs) == 0) *m_counts = LinkCountCountsSubdirs(long(sfs.f_type));
        return r;
    }
    // The other calls go to the wrapped source unchanged.
    std::size_t CountHint() override { return m_inner->CountHint(); }
    int ReadNames(const NameFn& add) override { return m_inner->ReadNames(add); }
    void Stat(Entry& e) override { m_inner->Stat(e); }

private:
    std::unique_ptr<FolderSource> m_inner;
    std::shared_ptr<std::atomic<bool>> m_counts;
};

// What the lister delivers for one folder, gathered on its worker.
struct Gathered {
    std::vector<Entry> entries;
    // Shared between the ProbingSource, which writes it when the folder opens, and the sink, which
    // reads it once the Done batch arrives.
    std::shared_ptr<std::atomic<bool>> countsSubdirs = std::make_shared<std::atomic<bool>>(false);
};

bool SamePidl(const PIDL& a, const PIDL& b) { return PIDL::CompareAbs(a, b) == 0; }

// How strongly a child leads to target: -1 not at all; the deeper the better. Computer
// holds every volume, so it leads to any path, after anything more precise.
int Leads(const PIDL& child, const PIDL& target) {
    // A file-system ancestor scores its Size, so a deeper ancestor beats a shallower one.
    if (child.IsFileSystem()) return child.IsParentOf(target, false) ? int(child.Size()) : -1;
    // Computer scores 0 for any file-system target, less than a file-system ancestor with a
    // positive Size.
    if (child == PIDL::Computer()) return target.IsFileSystem() ? 0 : -1;
    if (child == PIDL::Trash()) return target.RootKind() == PIDL::Root::Trash ? 0 : -1;
    // Other virtual children lead only to what lies below them.
    return child.IsParentOf(target, false) ? int(child.Size()) : -1;
}

}  // namespace

// m_top is marked Read so that CollectRead descends from it; the top item starts Unread with the
// default guess, so it shows an expand arrow. Its name is resolved here, on the GUI thread.
FolderTreeModel::FolderTreeModel(const PIDL& root, FolderLister::SourceFactory source, QObject* parent)
    : QAbstractItemModel(parent), m_top(std::make_unique<Node>()), m_source(std::move(source)) {
    auto node = std::make_unique<Node>();
    node->parent = m_top.get();
    node->pidl = root;
    node->name = GetDisplayNameOf(root, iShellFolder::NameKind::Normal, *CurrentNsContext());
    m_top->children.push_back(std::move(node));
    m_top->state = Node::State::Read;
}

// Drops every lister and sets every stop flag before the nodes are freed; late results are also
// guarded by the QPointer in the workers' callbacks.
FolderTreeModel::~FolderTreeModel() { Forget(m_top.get()); }

void FolderTreeModel::SetShowHidden(bool on) {
    if (on == m_showHidden) return;
    m_showHidden = on;
    // With no index this reads every folder that has been read again, so the new setting applies
    // to them.
    Refresh();
}

FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
    // An invalid index stands for m_top, so top-level calls of the Qt interface use m_top as the
    // parent.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_top.get();
}

QModelIndex FolderTreeModel::IndexOf(const Node* node) const {
    if (!node || node == m_top.get()) return {};
    // The row comes from Row() at call time, so an index made before a move or insertion is not
    // updated.
    return createIndex(node->Row(), 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::RootIndex() const { return index(0, 0); }

PIDL FolderTreeModel::PidlOf(const QModelIndex& index) const {
    const Node* n = NodeOf(index);
    // Invalid indexes and placeholder rows give an empty PIDL.
    return index.isValid() && !n->placeholder ? n->pidl : PIDL();
}

bool FolderTreeModel::IsReading(const QModelIndex& index) const {
    return NodeOf(index)->state == Node::State::Reading;
}

bool FolderTreeModel::IsRead(const QModelIndex& index) const { return NodeOf(index)->state == Node::State::Read; }

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = NodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= p->children.size()) return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.column() > 0) return 0;
    return int(NodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* n = NodeOf(index);
    // The placeholder answers only these roles: the text, ReadingRole true, and disabled-text
    // colour.
    if (n->placeholder) {
        if (role == Qt::DisplayRole) return QStringLiteral("reading...");
        if (role == ReadingRole) return true;
        if (role == Qt::ForegroundRole) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return n->name;
        case Qt::ToolTipRole:
            return n->pidl.IsFileSystem() ? n->pidl.Path() : QVariant();
        case Qt::DecorationRole:
            // The empty PIDL is the Desktop.
            if (n->pidl.IsEmpty()) return TreeIcon(QStringLiteral("user-desktop"), QStyle::SP_DesktopIcon);
            if (n->pidl == PIDL::Computer()) return TreeIcon(QStringLiteral("computer"), QStyle::SP_ComputerIcon);
            if (n->pidl == PIDL::Network()) return TreeIcon(QStringLiteral("network-workgroup"), QStyle::SP_DriveNetIcon);
            if (n->pidl == PIDL::Trash()) return TreeIcon(QStringLiteral("user-trash"), QStyle::SP_TrashIcon);
            // Direct children of Computer are volumes.
            if (n->parent && n->parent->pidl == PIDL::Computer())
                return TreeIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon);
            return TreeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon);
        case PidlRole:
            return n->pidl.Serialize();
        case ReadingRole:
            return n->state == Node::State::Reading;
        default:
            return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Not selectable, and never expandable, so the view never asks to fetch below it.
    if (NodeOf(index)->placeholder) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    if (n->placeholder) return false;
    // An unread folder shows the guess; after that, real rows decide. While a first reading runs,
    // the placeholder keeps the arrow.
    if (n->state == Node::State::Unread) return n->hasSubfolders;
    return !n->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    // Only an unread folder with a positive guess is fetched on expansion; a read folder is read
    // again only through Refresh, Reread or Find.
    return parent.isValid() && !n->placeholder && n->state == Node::State::Unread && n->hasSubfolders;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) StartReading(NodeOf(parent));
}

void FolderTreeModel::Refresh(const QModelIndex& from) {
    std::vector<Node*> read;
    // Collects first and then starts, so the walk does not see the placeholder rows and state
    // changes that StartReading makes. Nodes that are Unread or being read are not collected, and
    // neither is anything below them.
    CollectRead(NodeOf(from), read);
    for (Node* n : read)
        if (n != m_top.get()) StartReading(n);
}

void FolderTreeModel::Reread(const QModelIndex& folder) {
    Node* n = NodeOf(folder);
    // Ignored for an invalid index and for folders that are unread or already being read.
    if (folder.isValid() && n->state == Node::State::Read) StartReading(n);
}

void FolderTreeModel::CollectRead(Node* node, std::vector<Node*>& out) {
    if (node->state != Node::State::Read) return;
    out.push_back(node);
    for (const auto& c : node->children) CollectRead(c.get(), out);
}

void FolderTreeModel::StartReading(Node* node) {
    if (node->placeholder) return;
    // Cancels the previous reading: an unregistered generation makes its result fall on the floor,
    // the lister is dropped, and a virtual worker is told to stop.
    if (node->generation) m_reading.remove(node->generation);
    node->lister.reset();
    if (node->stop) *node->stop = true;
    node->stop.reset();
    node->state = Node::State::Reading;
    node->generation = g_generations++;
    m_reading.insert(node->generation, node);
    // A folder read again keeps its old rows on show and gets no placeholder.
    if (node->children.empty()) {
        // Something to show under the arrow while the folder is being read.
        const QModelIndex at = IndexOf(node);
        beginInsertRows(at, 0, 0);
        auto reading = std::make_unique<Node>();
        reading->parent = node;
        reading->placeholder = true;
        reading->hasSubfolders = false;
        node->children.push_back(std::move(reading));
        endInsertRows();
    }
    if (node->pidl.IsFileSystem())
        ListDirectory(node);
    else
        ListVirtual(node);
}

void FolderTreeModel::ListDirectory(Node* node) {
    // Lives as long as either the sink or the source factory holds it.
    auto gathered = std::make_shared<Gathered>();
    const FolderLister::SourceFactory inner = m_source ? m_source : FolderLister::SourceFactory(MakeFileSystemSource);
    // Every source the lister makes is wrapped, so the probe runs on each open and writes the flag
    // shared with the sink.
    node->lister = std::make_unique<FolderLister>([inner, counts = gathered->countsSubdirs] {
        return std::unique_ptr<FolderSource>(std::make_unique<ProbingSource>(inner(), counts));
    });
    ListOptions options;
    options.sort = std::make_shared<SortOptions>();
    options.statThreads = 1;  // many folders may be read at once (a refresh)
    QPointer<FolderTreeModel> self(this);
    // Copies for the worker, which must not touch the node. showHidden is taken now, so a later
    // change needs another reading, which SetShowHidden starts.
    const quint64 generation = node->generation;
    const PIDL folder = node->pidl;
    const bool showHidden = m_showHidden;
    // The sink runs on the worker: it gathers, and turns the finished listing into the
    // tree's children there, so the window only merges.
    node->lister->Start(folder.NativePath(), [self, gathered, generation, folder, showHidden](ListBatch&& b) {
        // Each batch goes to its own indexes, and the vector grows to the highest end seen: a
        // batch with first 100 and 50 entries makes it at least 150 long. A later batch for the
        // same indexes overwrites the earlier entries, e.g. details after names.
        if (b.kind != ListBatch::Kind::Done) {
            const size_t end = size_t(b.first) + b.entries.size();
            if (gathered->entries.size() < end) gathered->entries.resize(end);
            for (size_t i = 0; i < b.entries.size(); ++i) gathered->entries[size_t(b.first) + i] = std::move(b.entries[i]);
            return;
        }
        auto listing = std::make_shared<Listing>();
        listing->error = b.error;
        std::vector<int> order = std::move(b.order);
        // When the lister gives no order, the entries' own order is used.
        if (order.empty())
            for (size_t i = 0; i < gathered->entries.size(); ++i) order.push_back(int(i));
        const bool counts = *gathered->countsSubdirs;
        for (int i : order) {
            const Entry& e = gathered->entries[size_t(i)];
            // Only folder-like entries are children; hidden ones only when hidden items are shown.
            if (!e.IsFolderLike() || (e.hidden && !showHidden)) continue;
            Listed c;
            c.pidl = folder.Append(e.name);
            // The display name when there is one, else the raw name decoded as a local file name.
            c.name = e.displayName.isEmpty() ? QFile::decodeName(e.name) : e.displayName;
            c.hidden = e.hidden;
            // 2 + subdirectories where the file system counts them; a link's own count
            // says nothing about its target.
            if (counts && e.type == EntryType::Dir && e.hasDetails && e.nlink >= 2) c.hasSubfolders = e.nlink > 2;
            listing->children.push_back(std::move(c));
        }
        // self guards a model destroyed meanwhile; the generation guards a reading replaced
        // meanwhile.
        PostToGui([self, generation, listing] { if (self) self->OnListed(generation, listing); });
    }, options);
}

void FolderTreeModel::ListVirtual(Node* node) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Kept in the node so that StartReading and Forget can set it.
    node->stop = stop;
    QPointer<FolderTreeModel> self(this);
    const quint64 generation = node->generation;
    const PIDL folder = node->pidl;
    const bool showHidden = m_showHidden;
    // A volume that hangs keeps its own thread, never the window.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("folder tree ") + folder.Path(), Executor::Lane::MayHang,
        [self, stop, generation, folder, showHidden, context = CurrentNsContext()](const Executor::Task& task) {
            auto listing = std::make_shared<Listing>();
            // A folder that cannot be bound gives an empty EINVAL result, which still reaches
            // OnListed.
            const iShellFolder::Ptr sf = iShellFolder::BindToAbs(folder, context);
            iShellFolder::EnumResult r = sf ? sf->Enumerate(stop.get()) : iShellFolder::EnumResult{{}, EINVAL};
            // A stopped reading posts nothing.
            if (*stop || task.StopRequested()) return;
            listing->error = r.error;
            for (ShellItem& item : r.items) {
                // Only folders become children; hidden ones only when hidden items are shown.
                if (!(item.attributes & ItemAttr::Folder)) continue;
                if ((item.attributes & ItemAttr::Hidden) && !showHidden) continue;
                Listed c;
                c.pidl = std::move(item.pidl);
                c.name = std::move(item.name);
                c.hidden = item.attributes & ItemAttr::Hidden;
                // What the Trash holds is not browsed from the tree.
                c.hasSubfolders = (item.attributes & ItemAttr::HasSubfolder) && c.pidl != PIDL::Trash();
                listing->children.push_back(std::move(c));
            }
            task.Post([self, generation, listing] { if (self) self->OnListed(generation, listing); });
        });
    // When the executor refuses the task, EAGAIN goes the usual way, queued so it arrives after
    // StartReading returns and callers such as Find see the folder as pending first.
    if (!started) {
        auto refused = std::make_shared<Listing>();
        refused->error = EAGAIN;
        QMetaObject::invokeMethod(this, [this, generation, refused] { OnListed(generation, refused); },
                                  Qt::QueuedConnection);
    }
}

void FolderTreeModel::OnListed(quint64 generation, const std::shared_ptr<Listing>& listing) {
    // Taking the generation unregisters it, so a second delivery for it is ignored.
    Node* node = m_reading.take(generation);
    if (!node) return;  // read again since, or gone
    node->lister.reset();
    node->stop.reset();
    node->error = listing->error;
    // The placeholder goes before merging, so it is never compared with the listed children.
    if (node->HasPlaceholder()) RemoveRows(node, 0, 0);
    // A reading that failed (refused for want of threads, say) does not wipe out what
    // an earlier one found.
    if (listing->error == 0 || node->children.empty()) Merge(node, std::move(listing->children));
    node->state = Node::State::Read;
    // A folder found to hold no folders loses its arrow; one whose failed reading left no rows
    // loses it too.
    node->hasSubfolders = !node->children.empty();
    const QModelIndex at = IndexOf(node);
    // Lets the view ask again for the arrow and ReadingRole.
    Q_EMIT dataChanged(at, at);
    Q_EMIT folderRead(at);
}

void FolderTreeModel::Merge(Node* node, std::vector<Listed>&& listed) {
    const QModelIndex at = IndexOf(node);
    QSet<QByteArray> now;
    // Children are matched by serialized PIDL, not by name, so a renamed folder counts as a new
    // child.
    for (const Listed& c : listed) now.insert(c.pidl.Serialize());
    // Children that are gone (deleted, or renamed: they come back under the new name).
    for (int i = int(node->children.size()) - 1; i >= 0; --i)
        if (!now.contains(node->children[size_t(i)]->pidl.Serialize())) RemoveRows(node, i, i);
    QSet<QByteArray> before;
    for (const auto& c : node->children) before.insert(c->pidl.Serialize());
    // The listing's order; children that stay keep their rows and subtrees.
    for (size_t i = 0; i < listed.size(); ++i) {
        Listed& c = listed[i];
        if (before.contains(c.pidl.Serialize())) {
            size_t j = i;
            while (j < node->children.size() && !SamePidl(node->children[j]->pidl, c.pidl)) ++j;
            if (j != i && j < node->children.size()) {
                beginMoveRows(at, int(j), int(j), at, int(i));
                auto moved = std::move(node->children[j]);
                node->children.erase(node->children.begin() + qsizetype(j));
                node->children.insert(node->children.begin() + qsizetype(i), std::move(moved));
                endMoveRows();
            }
            Node* kept = node->children[i].get();
            // Only an unread child takes the listing's guess; a read child's arrow follows its own
            // rows.
            const bool guess = kept->state == Node::State::Unread && kept->hasSubfolders != c.hasSubfolders;
            if (kept->name != c.name || guess) {
                kept->name = c.name;
                if (guess) kept->hasSubfolders = c.hasSubfolders;
                const QModelIndex k = index(int(i), 0, at);
                Q_EMIT dataChanged(k, k);
            }
            continue;
        }
        // A new child is inserted at its listing position, unread, with the listing's guess.
        beginInsertRows(at, int(i), int(i));
        auto n = std::make_unique<Node>();
        n->parent = node;
        n->pidl = std::move(c.pidl);
        n->name = std::move(c.name);
        n->hidden = c.hidden;
        n->hasSubfolders = c.hasSubfolders;
        node->children.insert(node->children.begin() + qsizetype(i), std::move(n));
        endInsertRows();
    }
}

void FolderTreeModel::RemoveRows(Node* node, int first, int last) {
    beginRemoveRows(IndexOf(node), first, last);
    // Each removed subtree is forgotten before it is freed, so its readings cannot reach freed
    // nodes.
    for (int i = first; i <= last; ++i) Forget(node->children[size_t(i)].get());
    node->children.erase(node->children.begin() + first, node->children.begin() + last + 1);
    endRemoveRows();
}

void FolderTreeModel::Forget(Node* node) {
    if (node->generation) m_reading.remove(node->generation);
    // Sets stop flags but leaves state and generation as they are; it only serves nodes about to
    // be dropped.
    node->lister.reset();  // returns at once, even when its worker is stuck
    if (node->stop) *node->stop = true;
    for (const auto& c : node->children) Forget(c.get());
}

FolderTreeModel::Found FolderTreeModel::Find(const PIDL& target, bool refreshMissing) {
    Found found;
    Node* n = m_top->children.front().get();
    // Nothing is found when the top item neither is the target nor leads to it.
    if (!SamePidl(n->pidl, target) && !n->pidl.IsParentOf(target, false) && Leads(n->pidl, target) < 0) return found;
    for (;;) {
        if (SamePidl(n->pidl, target)) {
            found.index = IndexOf(n);
            return found;
        }
        // Each level on the way is recorded, including the one whose reading is started below.
        found.path.push_back(IndexOf(n));
        if (n->state == Node::State::Unread) {
            // Forcing the arrow back on lets the view expand the row that is being read.
            if (!n->hasSubfolders) {
                // The guess said "none"; it may be wrong (a folder made since).
                n->hasSubfolders = true;
            }
            StartReading(n);
            found.pending = true;
            return found;
        }
        Node* best = nullptr;
        int bestScore = -1;
        // An exact match ends the search; otherwise the highest score wins, an earlier child wins
        // a tie, and score -1 is never picked.
        for (const auto& c : n->children) {
            if (c->placeholder) continue;
            if (SamePidl(c->pidl, target)) {
                best = c.get();
                break;
            }
            const int score = Leads(c->pidl, target);
            if (score > bestScore) {
                bestScore = score;
                best = c.get();
            }
        }
        if (!best) {
            // During a reading the old rows may lack the next level; the caller tries again after
            // folderRead.
            if (n->state == Node::State::Reading) {
                found.pending = true;
            } else if (refreshMissing) {
                StartReading(n);
                found.pending = true;
            }
            return found;
        }
        n = best;
    }
}

/*
 * The view a panel hosts for one folder: iShellView puts a FolderView (a details view and an items
 * view sharing one selection model) over a FolderModel and reports selection changes, activation,
 * the default command, item filtering and view-state storage through KorrinShellBrowser. The
 * constructor wires the model's signals so that selection, focus, the filter note and the renaming
 * state follow reloads, sorts and filter changes, then opens the folder before it applies columns
 * and saved state. Selection work is done on runs of neighbouring rows instead of single rows, so
 * large or scattered selections stay cheap. In-place renaming runs through RenameDelegate's hooks,
 * a delayed-click timer and a retry path that reopens the editor with the rejected text. Context
 * menus are built here and extended by hooks registered for the whole process.
 */
#include "panel/ShellView.h"

#include "corelib/ClipText.h"
#include "corelib/FileClipboard.h"
#include "corelib/Filter.h"
#include "corelib/Msg.h"
#include "corelib/RegStream.h"
#include "panel/FolderModel.h"
#include "panel/OpenWith.h"
#include "panel/PropertiesDlg.h"
#include "panel/ShellBrowser.h"
#include "panel/Thumbnails.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// A registered context menu hook paired with the object whose destruction removes it.
struct OwnedHook {
    QObject* owner;
    iShellView::MenuHook hook;
};

// Function-local static: the list is created on first use and shared by every view in the process,
// and hooks run in the order they were added.
std::vector<OwnedHook>& MenuHooks() {
    static std::vector<OwnedHook> hooks;
    return hooks;
}

// Turns stored folder settings into a view mode; icon and thumbnail modes are split by size, so
// iconSize 48 gives Medium, 96 gives Large and 256 gives ExtraLarge, and any unlisted viewMode
// falls back to Details.
FolderView::Mode ModeOfSettings(const FolderSettings& s) {
    switch (s.viewMode) {
        case FVM_SMALLICON:
            return FolderView::Mode::Small;
        case FVM_LIST:
            return FolderView::Mode::List;
        case FVM_TILE:
            return FolderView::Mode::Tiles;
        case FVM_ICON:
        case FVM_THUMBNAIL:
            return s.iconSize <= 48    ? FolderView::Mode::Medium
                   : s.iconSize <= 128 ? FolderView::Mode::Large
                                       : FolderView::Mode::ExtraLarge;
        default:
            return FolderView::Mode::Details;
    }
}

// The three sizes that load thumbnails; every other mode counts as not an icon mode, and the
// modeChanged handler then gives the model no loader.
bool IsIconMode(FolderView::Mode m) {
    return m == FolderView::Mode::Medium || m == FolderView::Mode::Large ||
           m == FolderView::Mode::ExtraLarge;
}

// Renaming in place: the name without its extension is selected first, and the view
// learns when an editor opens and closes, and when Tab moves on.
class RenameDelegate : public QStyledItemDelegate {
public:
    // Callbacks into the owning view; any of them may be empty, and Detach empties all of them so
    // a delegate that outlives its view calls nothing.
    struct Hooks {
        std::function<void(QWidget* editor)> editing;  // an editor opened; null: it closed
        // The text to offer instead of the item's name (the user's text after a failure).
        std::function<std::optional<QString>(const QModelIndex&)> typedText;
        std::function<void(QWidget* editor, bool backwards)> tab;
    };
    // Parented to the view, so the view deletes it along with its other children.
    RenameDelegate(iShellView* view, Hooks hooks) : QStyledItemDelegate(view), m_hooks(std::move(hooks)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Reported after the base class has made the editor, so the callback receives the real
        // widget.
        if (m_hooks.editing) m_hooks.editing(editor);
        return editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        QStyledItemDelegate::destroyEditor(editor, index);
        // Null tells the view that editing ended; it is reported after the base class has
        // destroyed the editor.
        if (m_hooks.editing) m_hooks.editing(nullptr);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Once: the view calls again when the item's data changes (a thumbnail, a
        // listing), and that must not throw away what the user typed.
        if (editor->property(kFilled).toBool()) return;
        // The flag lives on the editor itself, so each newly opened editor starts unfilled and
        // gets filled exactly once.
        editor->setProperty(kFilled, true);
        QStyledItemDelegate::setEditorData(editor, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // A pending retry text replaces the name the base class has just put in the line edit.
            if (m_hooks.typedText)
                if (const std::optional<QString> typed = m_hooks.typedText(index)) line->setText(*typed);
            const QString text = line->text();
            // lastIndexOf finds the last dot, so "a.tar.gz" gets "a.tar" selected; dot > 0 leaves
            // out names whose only dot is the first character, such as ".profile", which stay
            // selected whole.
            const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
            // Folders get no split at the extension: their whole name stays selected.
            const bool folder = index.data(FolderModel::IsFolderRole).toBool();
            // After the view's own select-all, which follows this call.
            if (dot > 0 && !folder)
                QTimer::singleShot(0, line, [line, dot] { line->setSelection(0, int(dot)); });
        }
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        // Tab and Shift+Tab go on to the next or previous name, not to another cell.
        auto* editor = qobject_cast<QWidget*>(object);
        // Only key presses reach the tab hook, and only when one is set; every other event goes to
        // the base filter.
        if (editor && event->type() == QEvent::KeyPress && m_hooks.tab) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl or Alt with Tab is left to the base filter; Shift+Tab may arrive as Backtab or
            // as Tab with Shift, and both count as backwards.
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                m_hooks.tab(editor, key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
                // Consumed, so the base filter does not also commit the editor and move the focus
                // on its own.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // Empties every hook; the view's destructor calls it so that a late editor event cannot reach
    // a half-destroyed view.
    void Detach() { m_hooks = {}; }
    void SetGridLines(bool on) { m_gridLines = on; }

    // Each cell draws its bottom and right edges only; the neighbouring cells draw theirs, and
    // together they form the grid.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // Grid lines only where cells are: the details view.
        if (!m_gridLines || !qobject_cast<const QTreeView*>(option.widget)) return;
        // save and restore keep the pen change from leaking into later painting with the same
        // painter.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }

private:
    // Dynamic property name set on each editor to mark that setEditorData has already filled it.
    static constexpr const char* kFilled = "vltrnFilled";
    Hooks m_hooks;
    bool m_gridLines = false;
};

}  // namespace

// Null owners are ignored, so every stored hook has an owner whose destroyed signal removes it;
// one owner may add several hooks, and they are all removed together.
void iShellView::AddContextMenuHook(QObject* owner, MenuHook hook) {
    if (!owner) return;
    MenuHooks().push_back({owner, std::move(hook)});
    QObject::connect(owner, &QObject::destroyed, [owner] {
        std::erase_if(MenuHooks(), [owner](const OwnedHook& h) { return h.owner == owner; });
    });
}

// Created on the first call and parented to the application, so it lives as long as the
// application and is shared by every view; the application object must exist by then.
ThumbnailLoader* iShellView::SharedThumbnails() {
    static ThumbnailLoader* loader = new ThumbnailLoader(qApp);
    return loader;
}

iShellView::iShellView(const PIDL& folder, KorrinShellBrowser* browser,
                       const FolderSettings& settings, QWidget* parent, FolderModel* model)
    : QWidget(parent), m_browser(browser), m_model(model ? model : new FolderModel(this)) {
    if (model) model->setParent(this);
    m_view = new FolderView(m_model, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Focus given to this widget goes to whichever of the two views is current; the modeChanged
    // handler updates this on every switch.
    setFocusProxy(m_view->CurrentView());

    RenameDelegate::Hooks hooks;
    // m_editor is updated on every open and close, null when the editor closed or is not a
    // QLineEdit, while renamingChanged is emitted only when the on/off state really changes.
    hooks.editing = [this](QWidget* editor) {
        m_editor = qobject_cast<QLineEdit*>(editor);
        const bool on = editor != nullptr;
        if (m_renaming == on) return;
        m_renaming = on;
        Q_EMIT renamingChanged(on);
    };
    // Offers the saved text only for the item whose rename failed, and only once: std::exchange
    // clears m_retry, so a later editor on the same item shows its real name.
    hooks.typedText = [this](const QModelIndex& index) -> std::optional<QString> {
        if (!m_retry || index.data(FolderModel::NameBytesRole).toByteArray() != m_retry->first) return std::nullopt;
        return std::exchange(m_retry, std::nullopt)->second;
    };
    // Tab in an editor commits it and moves editing to the neighbouring name (see EditNextName).
    hooks.tab = [this](QWidget* editor, bool backwards) { EditNextName(editor, backwards); };
    // One delegate serves both views; the loop below sets it on each of them.
    auto* delegate = new RenameDelegate(this, std::move(hooks));
    QHeaderView* header = m_view->DetailsView()->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, header](const QPoint& p) { ShowHeaderMenu(header->mapToGlobal(p)); });
    // Shift+click adds a column to the sort (or turns its direction); a plain click
    // sorts by that column alone. The header has already sorted by the clicked one.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
        // Multi-key sorting only covers columns up to LinkTarget; a click on a later column, or
        // kept keys on one, falls back to a single key.
        const bool plainColumns = column <= FolderModel::LinkTarget &&
                                  std::all_of(m_sortKeys.begin(), m_sortKeys.end(),
                                              [](const auto& k) { return k.first <= FolderModel::LinkTarget; });
        // Shift with no keys kept yet behaves like a plain click. Example: keys [(Name, asc)],
        // Shift+click on Size adds (Size, asc); a second Shift+click on Size turns it to
        // descending.
        if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && plainColumns && !m_sortKeys.empty()) {
            auto it = std::find_if(m_sortKeys.begin(), m_sortKeys.end(), [column](const auto& k) { return k.first == column; });
            if (it != m_sortKeys.end())
                it->second = !it->second;
            else
                m_sortKeys.push_back({column, true});
            ApplySort();
            // The header moved its arrow to the clicked column; it belongs to the first key.
            const QSignalBlocker quiet(header);
            header->setSortIndicator(m_sortKeys.front().first,
                                     m_sortKeys.front().second ? Qt::AscendingOrder : Qt::DescendingOrder);
        } else {
            // A plain click replaces every kept key with the clicked column and the order the
            // header chose.
            m_sortKeys = {{column, ascending}};
        }
    });
    // Both views get the same delegate, menus, drag setup and event filters, so switching modes
    // keeps the same behaviour.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_view->DetailsView()),
                                 static_cast<QAbstractItemView*>(m_view->ItemsView())}) {
        v->setItemDelegate(delegate);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setDragEnabled(true);
        // Drag only: items can be dragged out of these views, but nothing is dropped onto them.
        v->setDragDropMode(QAbstractItemView::DragOnly);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
            // A click beside the items is about the folder: the background menu.
            if (!v->indexAt(p).isValid()) m_view->Selection()->clearSelection();
            ShowContextMenu(v->viewport()->mapToGlobal(p));
        });
        // The view itself is filtered for focus and keys, its viewport for the mouse events quick
        // rename needs (see eventFilter).
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
    }
    // Single shot: started by a qualifying click release in eventFilter and stopped by any new
    // press or a double click.
    m_renameTimer = new QTimer(this);
    m_renameTimer->setSingleShot(true);
    connect(m_renameTimer, &QTimer::timeout, this, &iShellView::StartRename);
    // An activated item goes through the browser's default command, so the panel decides what
    // opening means.
    connect(m_view, &FolderView::itemActivated, this, [this](int) { m_browser->DefaultCommand(); });
    connect(m_view->Selection(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Every selection change is reported as a state change; the browser passes it to the
        // panel.
        m_browser->StateChanged(KorrinShellBrowser::CDBOSC_SELCHANGE);
    });
    connect(m_view, &FolderView::modeChanged, this, [this](FolderView::Mode m) {
        setFocusProxy(m_view->CurrentView());
        UpdateEmptyNote();
        // Thumbnails are loaded only in the icon modes; the other modes pass a null loader and
        // size 0.
        m_model->SetThumbnails(IsIconMode(m) ? SharedThumbnails() : nullptr,
                               IsIconMode(m) ? FolderView::IconSize(m) : 0);
    });
    // After each load, names remembered by Refresh are selected again.
    connect(m_model, &FolderModel::loaded, this, [this](int) { AfterLoad(); });
    // A selection of every item is kept by the selection model only while the rows stay
    // as many; when a filter changes that, the items still shown are selected again here.
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        m_allSelected.clear();
        const QItemSelection sel = m_view->Selection()->selection();
        const int rows = m_model->rowCount();
        if (rows == 0 || sel.size() != 1 || sel.front().top() != 0 || sel.front().height() != rows) return;
        m_allSelected.reserve(size_t(rows));
        for (int row = 0; row < rows; ++row) m_allSelected.push_back(m_model->EntryOfRow(row));
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (m_allSelected.empty()) return;
        std::vector<int> rows;
        rows.reserve(m_allSelected.size());
        for (const int entry : std::exchange(m_allSelected, {}))
            if (const int row = m_model->RowOfEntry(entry); row >= 0) rows.push_back(row);
        // Sorted because SelectionOfRows only merges consecutive ascending rows into runs.
        std::sort(rows.begin(), rows.end());
        m_view->Selection()->select(SelectionOfRows(rows), QItemSelectionModel::ClearAndSelect);
    });
    // A sort moves the focused item: it stays in sight (once the view has laid out).
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        // Deferred to a later pass of the event loop so that scrollTo sees the items at their new
        // places.
        QTimer::singleShot(0, this, [this] {
            const QModelIndex cur = m_view->Selection()->currentIndex();
            if (cur.isValid()) m_view->CurrentView()->scrollTo(cur);
        });
    });
    connect(m_model, &FolderModel::renamed, this,
            [this](const QByteArray&, const QByteArray& name) {
                // Tab has moved on to another name: that editor keeps the focus.
                if (m_renaming) return;
                HighlightItem(
                    name, SVSI_SELECT | SVSI_DESELECTOTHERS | SVSI_FOCUSED | SVSI_ENSUREVISIBLE);
            });
    // Queued: a name refused at once is refused while its editor is still closing.
    connect(m_model, &FolderModel::renameFailed, this, &iShellView::OnRenameFailed, Qt::QueuedConnection);
    // Every item the model lists first passes the browser's filter, which asks the panel.
    m_model->SetIncludeFilter([this](const Entry& e, quint32 kinds) { return m_browser->IncludeItem(e, kinds); });
    // A filter that hides every item says so instead of leaving the panel blank.
    m_emptyNote = new QLabel(QStringLiteral("No items match the filter"), this);
    m_emptyNote->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the note to the list under it.
    m_emptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyNote->setForegroundRole(QPalette::PlaceholderText);
    m_emptyNote->hide();
    // Rechecked after every change that can alter the row count or the loading state.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &iShellView::UpdateEmptyNote);
    connect(m_model, &QAbstractItemModel::modelReset, this, &iShellView::UpdateEmptyNote);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &iShellView::UpdateEmptyNote);
    connect(m_model, &FolderModel::loadingChanged, this, &iShellView::UpdateEmptyNote);

    // Applies the default options before the mode is set, so both views carry them from the start.
    SetOptions(m_options);
    m_view->SetMode(ModeOfSettings(settings));
    // A positive size in the settings means the chosen mode already reflects the icon size; only
    // when it is not known may LoadViewState change the mode.
    m_iconSizeKnown = settings.iconSize > 0;
    // Opened first: the folder's kind decides the columns.
    m_model->Open(folder);
    // An empty list means the default columns for the folder's kind, fitted to the view's width.
    SetColumns({});
    // Loaded last, so saved columns and sort override the defaults set just above.
    LoadViewState();
}

iShellView::~iShellView() {
    // The children outlive this object's own part: none of them may call back into it.
    m_view->Selection()->disconnect(this);
    m_model->disconnect(this);
    m_view->disconnect(this);
    for (QObject* o : children())
        if (auto* d = dynamic_cast<RenameDelegate*>(o)) d->Detach();
    // Reset by hand, since the detached hooks no longer report an editor closing.
    m_renaming = false;
}

const PIDL& iShellView::Folder() const {
    return m_model->FolderPidl();
}

void iShellView::SetOptions(const ViewOptions& options) {
    m_options = options;
    // A slow second click is handled here (see eventFilter): the view's own one would
    // swallow Ctrl+clicks on selected items.
    const QAbstractItemView::EditTriggers triggers = QAbstractItemView::EditKeyPressed;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_view->DetailsView()),
                                 static_cast<QAbstractItemView*>(m_view->ItemsView())}) {
        // Through Qt only the platform's edit key opens the editor; other renames go through
        // StartRename or the quick-rename timer.
        v->setEditTriggers(triggers);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    m_view->DetailsView()->setAllColumnsShowFocus(options.fullRowSelect);
    // The delegate is found among the children, since no member keeps it.
    for (QObject* o : children())
        if (auto* d = dynamic_cast<RenameDelegate*>(o)) d->SetGridLines(options.gridLines);
    // Repainted at once so grid lines appear or vanish without waiting for another update.
    m_view->DetailsView()->viewport()->update();
    m_view->SetSingleClick(options.singleClick);
}

void iShellView::SetColors(const QColor& text, const QColor& back) {
    m_view->SetColors(text, back);
}

void iShellView::SetViewFont(const QFont& font) {
    m_view->DetailsView()->setFont(font);
    m_view->ItemsView()->setFont(font);
}

void iShellView::Activate(int state) {
    // Other states leave the focus where it is.
    if (state == SVUIA_ACTIVATE_FOCUS) m_view->CurrentView()->setFocus(Qt::OtherFocusReason);
}

// Remembers the selected and focused names before reloading, since rows may move while names stay;
// AfterLoad uses them once the model reports loaded.
void iShellView::Refresh() {
    m_reselect.clear();
    for (int row : SelectedRows()) m_reselect << m_model->EntryAt(row).name;
    const QModelIndex cur = m_view->Selection()->currentIndex();
    m_refocus = cur.isValid() ? cur.data(FolderModel::NameBytesRole).toByteArray() : QByteArray();
    m_model->Refresh();
}

void iShellView::AfterLoad() {
    // Exchanged so that a later load without a Refresh does not reselect stale names.
    const QList<QByteArray> names = std::exchange(m_reselect, {});
    const QByteArray focus = std::exchange(m_refocus, {});
    // SelectNames adds to whatever selection the load left in place.
    if (!names.isEmpty() || !focus.isEmpty()) SelectNames(names, focus);
}

void iShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Repositioned only while shown; a hidden note is placed when it next shows.
    if (m_emptyNote && m_emptyNote->isVisible()) UpdateEmptyNote();
}

bool iShellView::IsEmptyByFilter() const {
    // Empty by filter means loading has finished, no rows show, yet the folder has entries; an
    // empty folder shows no note.
    return !m_model->IsLoading() && m_model->rowCount() == 0 && m_model->EntryCount() > 0;
}

void iShellView::UpdateEmptyNote() {
    if (!m_emptyNote) return;
    const bool show = IsEmptyByFilter();
    if (show) {
        // Below the column titles, over the empty list.
        QAbstractItemView* v = m_view->CurrentView();
        const QPoint at = v->viewport()->mapTo(this, QPoint(0, 0));
        // Placed 8 pixels below the top of the viewport, across the viewport's full width.
        m_emptyNote->setGeometry(at.x(), at.y() + 8, v->viewport()->width(), m_emptyNote->sizeHint().height());
        m_emptyNote->raise();
    }
    m_emptyNote->setVisible(show);
}

// The reverse of ModeOfSettings: Medium, Large and ExtraLarge are all stored as thumbnails with
// the mode's icon size, which ModeOfSettings splits again by size.
FolderSettings iShellView::GetCurrentInfo() const {
    FolderSettings s;
    const FolderView::Mode m = m_view->CurrentMode();
    s.iconSize = FolderView::IconSize(m);
    switch (m) {
        case FolderView::Mode::Small:
            s.viewMode = FVM_SMALLICON;
            break;
        case FolderView::Mode::List:
            s.viewMode = FVM_LIST;
            break;
        case FolderView::Mode::Details:
            s.viewMode = FVM_DETAILS;
            break;
        case FolderView::Mode::Tiles:
            s.viewMode = FVM_TILE;
            break;
        default:
            s.viewMode = FVM_THUMBNAIL;
            break;
    }
    return s;
}

bool iShellView::IsReportView() const {
    return m_view->CurrentMode() == FolderView::Mode::Details;
}

bool iShellView::OnCommand(int command) {
    // The FolderView gets the first chance, which is how the view mode entries of the background
    // menu take effect; false tells the caller the command was not handled.
    if (m_view->OnViewCommand(command)) return true;
    switch (command) {
        case CmdOpen: {
            // Nothing selected: not handled, so the caller may try elsewhere.
            if (SelectedCount() == 0) return false;
            m_browser->DefaultCommand();
            return true;
        }
        case CmdOpenWith: {
            const QStringList paths = SelectedPaths();
            if (paths.isEmpty()) return false;
            DlgOpenWith::Run(this, paths, m_model->Path());
            return true;
        }
        case CmdProperties: {
            QStringList paths = SelectedPaths();
            // With no file-system paths selected, a file-system folder shows its own properties.
            if (paths.isEmpty() && m_model->IsFileSystem()) paths << m_model->Path();
            if (paths.isEmpty()) return false;
            PropertiesDlg::Show(this, paths);
            return true;
        }
        case CmdCut:
        case CmdCopy:
            if (SelectedPaths().isEmpty()) return false;
            // Cut and copy share the clipboard format; only the cut flag differs.
            CopyToClipboard(command == CmdCut);
            return true;
        case CmdRename:
            // Always reported as handled, even when StartRename finds nothing to edit.
            StartRename();
            return true;
        case CmdNewFolder:
            if (!m_model->IsFileSystem()) return false;
            // Folder creation, like the file operations below, is carried out by the panel.
            m_browser->Panel()->OnViewCommand(command);
            return true;
        case CmdDelete:
        case CmdPaste:
        case CmdUndo:
        case CmdMoveTo:
        case CmdCopyTo:
            m_browser->Panel()->OnViewCommand(command);
            return true;
        default:
            return false;
    }
}

// Verbs are matched case-insensitively against a fixed table; an unknown verb returns false
// without running anything.
bool iShellView::InvokeCtxMenuCmd(const QString& verb) {
    static const struct {
        const char* verb;
        int command;
    } verbs[] = {{"open", CmdOpen},     {"openwith", CmdOpenWith},   {"cut", CmdCut},
                 {"copy", CmdCopy},     {"paste", CmdPaste},         {"delete", CmdDelete},
                 {"rename", CmdRename}, {"newfolder", CmdNewFolder}, {"properties", CmdProperties}};
    for (const auto& v : verbs)
        if (verb.compare(QLatin1String(v.verb), Qt::CaseInsensitive) == 0)
            return OnCommand(v.command);
    return false;
}

// With a selection the menu offers item commands; without one it offers the folder's background
// commands, including the view modes, and each action keeps its command in data and runs it
// through OnCommand.
void iShellView::FillContextMenu(QMenu& menu) {
    const int selected = SelectedCount();
    const bool fs = m_model->IsFileSystem();
    const bool paths = !SelectedPaths().isEmpty();
    auto add = [&](const QString& text, int command, bool enabled = true) {
        QAction* a = menu.addAction(text);
        a->setData(command);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, command] { OnCommand(command); });
        return a;
    };
    if (selected > 0) {
        QAction* open = add(QStringLiteral("&Open"), CmdOpen);
        menu.setDefaultAction(open);
        add(QStringLiteral("Open wit&h..."), CmdOpenWith, paths);
        menu.addSeparator();
        // Cut also needs a file-system folder; copy only needs file-system paths among the
        // selection.
        add(QStringLiteral("Cu&t"), CmdCut, paths && fs);
        add(QStringLiteral("&Copy"), CmdCopy, paths);
        menu.addSeparator();
        add(QStringLiteral("&Delete"), CmdDelete);
        // Rename needs exactly one selected item in a file-system folder.
        add(QStringLiteral("Rena&me"), CmdRename, fs && selected == 1);
    } else {
        // The view modes, as on the panel's view button.
        QMenu* modes = menu.addMenu(QStringLiteral("&View"));
        // The group makes the mode entries exclusive; it belongs to the submenu and is deleted
        // with it.
        auto* group = new QActionGroup(modes);
        const int checked = FolderView::CheckedMenuId(m_view->CurrentMode());
        for (const FolderView::MenuEntry& e : FolderView::ViewMenu()) {
            QAction* a = modes->addAction(QString::fromUtf8(e.text));
            a->setCheckable(true);
            a->setChecked(e.menuId == checked);
            a->setData(e.command);
            group->addAction(a);
            const int command = e.command;
            connect(a, &QAction::triggered, this, [this, command] { OnCommand(command); });
        }
        menu.addSeparator();
        add(QStringLiteral("&Paste"), CmdPaste, fs);
        add(QStringLiteral("New &Folder"), CmdNewFolder, fs);
    }
    menu.addSeparator();
    // Enabled for selected paths, or for the folder itself when it is in the file system (see
    // CmdProperties).
    add(QStringLiteral("P&roperties"), CmdProperties, paths || fs);
    // A copy: a hook may open something that adds or removes hooks.
    const std::vector<OwnedHook> hooks = MenuHooks();
    for (const OwnedHook& h : hooks) h.hook(menu, *this);
}

void iShellView::ShowContextMenu(const QPoint& globalPos) {
    // One option turns off both the item and the background menus.
    if (!m_options.contextMenu) return;
    QMenu menu(this);
    FillContextMenu(menu);
    // exec blocks until the menu closes; the menu and its actions are destroyed on return.
    menu.exec(globalPos);
}

// Lists every column the folder's kind offers, ticked when visible; toggling shows or hides the
// header section directly.
void iShellView::ShowHeaderMenu(const QPoint& globalPos) {
    QMenu menu(this);
    const std::vector<int> shown = VisibleColumns();
    for (int c : FolderModel::AvailableColumns(m_model->FolderPidl().RootKind())) {
        QAction* a = menu.addAction(FolderModel::ColumnTitle(c));
        a->setCheckable(true);
        a->setChecked(std::find(shown.begin(), shown.end(), c) != shown.end());
        a->setEnabled(c != FolderModel::Name);  // the names always show
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            QHeaderView* h = m_view->DetailsView()->header();
            h->setSectionHidden(c, !on);
            // A section shown narrower than 40 pixels is widened to 120, so it does not stay
            // nearly invisible.
            if (on && h->sectionSize(c) < 40) h->resizeSection(c, 120);
            // When fitting is on, it is turned on again to spread the widths over the new set of
            // columns.
            if (m_view->ColumnsFit()) m_view->SetColumnsFit(true);
        });
    }
    menu.exec(globalPos);
}

// Visual order, left to right, skipping hidden sections; the logical indexes are FolderModel
// columns.
std::vector<int> iShellView::VisibleColumns() const {
    const QHeaderView* h = m_view->DetailsView()->header();
    std::vector<int> out;
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (!h->isSectionHidden(logical)) out.push_back(logical);
    }
    return out;
}

void iShellView::SetColumns(const std::vector<std::pair<int, int>>& columnsAndWidths) {
    // Hides every column, then shows the given ones from the left in the given order; out-of-range
    // columns are skipped. Example: [(Size, 90), (Name, 300)] puts Size first and Name second.
    std::vector<std::pair<int, int>> cols = columnsAndWidths;
    if (cols.empty())
        for (int c : FolderModel::DefaultColumns(m_model->FolderPidl().RootKind()))
            cols.push_back({c, c == FolderModel::Name ? 260 : c == FolderModel::Size ? 90 : 140});
    QHeaderView* h = m_view->DetailsView()->header();
    for (int c = 0; c < FolderModel::ColumnCount; ++c) h->setSectionHidden(c, true);
    int visual = 0;
    bool name = false;
    for (const auto& [c, width] : cols) {
        if (c < 0 || c >= FolderModel::ColumnCount) continue;
        name = name || c == FolderModel::Name;
        h->setSectionHidden(c, false);
        // Moving each shown column to the next visual position keeps the listed order.
        h->moveSection(h->visualIndex(c), visual++);
        // Widths are kept between 16 and 4000 pixels.
        h->resizeSection(c, std::clamp(width, 16, 4000));
    }
    // Name is always shown, at its current position, even when the list leaves it out.
    if (!name) h->setSectionHidden(FolderModel::Name, false);
    // The defaults share the view's width; a layout given with widths is kept as it is.
    m_view->SetColumnsFit(columnsAndWidths.empty());
}

// Layout: a three-byte tag, a mode byte, a column count (at most 64), three bytes per column
// (index, width low byte, high byte, width clamped to 0..65535), a key count (at most 8), then two
// bytes per key (column, 1 for ascending). Example: one column (Name, 260) and one key give 11
// bytes, the width as 4 and 1.
QByteArray iShellView::EncodeState(FolderView::Mode mode,
                                   const std::vector<std::pair<int, int>>& columns,
                                   const std::vector<std::pair<int, bool>>& sort) {
    QByteArray out("VS1");
    out += char(mode);
    out += char(std::min<size_t>(columns.size(), 64));
    for (size_t i = 0; i < columns.size() && i < 64; ++i) {
        out += char(columns[i].first);
        const quint16 w = quint16(std::clamp(columns[i].second, 0, 65535));
        out += char(w & 0xFF);
        out += char(w >> 8);
    }
    out += char(std::min<size_t>(sort.size(), 8));
    for (size_t i = 0; i < sort.size() && i < 8; ++i) {
        out += char(sort[i].first);
        out += char(sort[i].second ? 1 : 0);
    }
    return out;
}

bool iShellView::DecodeState(const QByteArray& d, FolderView::Mode* mode,
                             std::vector<std::pair<int, int>>* columns,
                             std::vector<std::pair<int, bool>>* sort) {
    // Stored data is checked against its own length before anything is believed.
    if (d.size() < 5 || !d.startsWith("VS1")) return false;
    // Bytes are read as unsigned, so every count and index is 0..255.
    const auto u8 = [&](qsizetype at) { return int(quint8(d[at])); };
    const int m = u8(3);
    // Modes past Tiles are refused.
    if (m > int(FolderView::Mode::Tiles)) return false;
    qsizetype at = 4;
    const int n = u8(at++);
    // The length check covers every column triple plus the key count byte before any of them is
    // read.
    if (n > FolderModel::ColumnCount || d.size() < at + 3 * n + 1) return false;
    std::vector<std::pair<int, int>> cols;
    for (int i = 0; i < n; ++i, at += 3) {
        const int c = u8(at);
        if (c >= FolderModel::ColumnCount) return false;
        // The width is put back together low byte first, as EncodeState wrote it.
        cols.push_back({c, u8(at + 1) | (u8(at + 2) << 8)});
    }
    const int ns = u8(at++);
    // ns keys need 2 * ns more bytes.
    if (ns > 8 || d.size() < at + 2 * ns) return false;
    std::vector<std::pair<int, bool>> keys;
    for (int i = 0; i < ns; ++i, at += 2) {
        const int c = u8(at);
        if (c >= FolderModel::ColumnCount) return false;
        keys.push_back({c, u8(at + 1) != 0});
    }
    *mode = FolderView::Mode(m);
    *columns = std::move(cols);
    *sort = std::move(keys);
    // The outputs are written only after every check passed, so on false the caller's values stay
    // untouched.
    return true;
}

void iShellView::LoadViewState() {
    RegStream* stream = m_browser->ViewStateStream(RegStream::Read);
    // Without a stream, or with data that does not decode, the defaults stay.
    if (!stream) return;
    FolderView::Mode mode;
    std::vector<std::pair<int, int>> columns;
    std::vector<std::pair<int, bool>> sort;
    if (!DecodeState(stream->Data(), &mode, &columns, &sort)) return;
    // The mode comes from the panel (the previous view's); the stream keeps the rest,
    // and the icon size when the panel only knows that icons are shown.
    const auto iconMode = [](FolderView::Mode m) { return IsIconMode(m); };
    if (!m_iconSizeKnown && iconMode(m_view->CurrentMode()) && iconMode(mode)) m_view->SetMode(mode);
    const std::vector<int> available =
        FolderModel::AvailableColumns(m_model->FolderPidl().RootKind());
    // Columns the folder's kind does not offer are dropped, so state saved for another kind cannot
    // show foreign columns.
    std::erase_if(columns, [&](const auto& c) {
        return std::find(available.begin(), available.end(), c.first) == available.end();
    });
    // Nothing left after that filtering: the default columns stay.
    if (!columns.empty()) SetColumns(columns);
    if (!sort.empty()) {
        m_view->DetailsView()->header()->setSortIndicator(
            sort.front().first, sort.front().second ? Qt::AscendingOrder : Qt::DescendingOrder);
        m_sortKeys = sort;
        // With one key only the header's indicator is set here; more keys are applied to the model
        // through ApplySort.
        if (sort.size() > 1) ApplySort();
    }
}

std::vector<std::pair<int, bool>> iShellView::SortKeys() const {
    // Without kept keys, the header's single indicator is the sort.
    if (!m_sortKeys.empty()) return m_sortKeys;
    const QHeaderView* h = m_view->DetailsView()->header();
    return {{h->sortIndicatorSection(), h->sortIndicatorOrder() == Qt::AscendingOrder}};
}

void iShellView::SetSortKeys(const std::vector<std::pair<int, bool>>& keys) {
    // An empty list is ignored; the header shows the first key and the model sorts by all of them.
    if (keys.empty()) return;
    QHeaderView* h = m_view->DetailsView()->header();
    h->setSortIndicator(keys.front().first, keys.front().second ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_sortKeys = keys;
    ApplySort();
}

// The visible columns in visual order with their current pixel widths.
std::vector<std::pair<int, int>> iShellView::ColumnWidths() const {
    const QHeaderView* h = m_view->DetailsView()->header();
    std::vector<std::pair<int, int>> out;
    for (int c : VisibleColumns()) out.push_back({c, h->sectionSize(c)});
    return out;
}

void iShellView::ApplySort() {
    // One key uses the model's ordinary sort; more keys go to SetSort, keeping only columns up to
    // LinkTarget, and if none remains the model keeps its order.
    if (m_sortKeys.size() == 1) {
        m_model->sort(m_sortKeys.front().first, m_sortKeys.front().second ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    std::vector<SortKey> keys;
    for (const auto& [column, ascending] : m_sortKeys)
        if (column <= FolderModel::LinkTarget) keys.push_back({SortColumn(column), ascending});
    if (!keys.empty()) m_model->SetSort(std::move(keys));
}

void iShellView::SaveViewState() {
    // The counterpart of LoadViewState: mode, visible columns with widths, and the sort keys, or
    // the header's indicator when none are kept.
    RegStream* stream = m_browser->ViewStateStream(RegStream::Write);
    if (!stream) return;
    const QHeaderView* h = m_view->DetailsView()->header();
    std::vector<std::pair<int, int>> columns;
    for (int c : VisibleColumns()) columns.push_back({c, h->sectionSize(c)});
    std::vector<std::pair<int, bool>> sort = m_sortKeys;
    if (sort.empty()) sort = {{h->sortIndicatorSection(), h->sortIndicatorOrder() == Qt::AscendingOrder}};
    stream->SetData(EncodeState(m_view->CurrentMode(), columns, sort));
}

namespace {

// The selected rows as disjoint runs (first, last), ascending. From the ranges: Qt's
// own row list asks every range for every row, which grows with the square of a
// scattered selection.
std::vector<std::pair<int, int>> SelectedRuns(const QItemSelectionModel* sel) {
    const QItemSelection selection = sel->selection();
    std::vector<std::pair<int, int>> spans;
    spans.reserve(size_t(selection.size()));
    for (const QItemSelectionRange& r : selection) spans.push_back({r.top(), r.bottom()});
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> runs;
    // Touching or overlapping ranges merge. Example: (5,7), (0,2), (3,4) sort to (0,2), (3,4),
    // (5,7) and become one run (0,7), since 3 follows 2 and 5 follows 4.
    for (const auto& [top, bottom] : spans) {
        if (!runs.empty() && top <= runs.back().second + 1)
            runs.back().second = std::max(runs.back().second, bottom);
        else
            runs.push_back({top, bottom});
    }
    return runs;
}

}  // namespace

bool iShellView::HighlightItem(const PIDL& pidl, unsigned flags) {
    // Finds the item's row, then highlights it by that row's name.
    const int row = m_model->RowOfPidl(pidl);
    return row >= 0 &&
           HighlightItem(
               m_model->data(m_model->index(row, 0), FolderModel::NameBytesRole).toByteArray(),
               flags);
}

// Flags combine, but deselection applies only when it is the whole flag value, and editing needs
// all of SVSI_EDIT's bits and also makes the item current so the editor opens on it.
bool iShellView::HighlightItem(const QByteArray& name, unsigned flags) {
    const int row = m_model->RowOfName(name);
    if (row < 0) return false;
    QItemSelectionModel* sel = m_view->Selection();
    const QModelIndex index = m_model->index(row, FolderModel::Name);
    // Cleared before selecting, so SVSI_DESELECTOTHERS with SVSI_SELECT leaves exactly this item
    // selected.
    if (flags & SVSI_DESELECTOTHERS) sel->clearSelection();
    if (flags & SVSI_SELECT)
        sel->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    else if (flags == SVSI_DESELECT)
        sel->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (flags & SVSI_FOCUSED) sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (flags & SVSI_ENSUREVISIBLE) m_view->CurrentView()->scrollTo(index);
    if ((flags & SVSI_EDIT) == SVSI_EDIT) {
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_view->CurrentView()->edit(index);
    }
    return true;
}

// Rows must be ascending for runs to form; each break in consecutive numbers starts a new run.
// Example: [2,3,4,9] gives runs (2,4) and (9,9); an empty list gives an empty selection.
QItemSelection iShellView::SelectionOfRows(const std::vector<int>& rows) const {
    std::vector<std::pair<int, int>> runs;
    for (size_t k = 0; k < rows.size();) {
        size_t end = k + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        runs.push_back({rows[k], rows[end - 1]});
        k = end;
    }
    return SelectionOfRuns(runs);
}

// files and folders choose which kinds are tested; an item with an empty display name never
// matches. Returns how many matched, whether or not they already were selected or deselected.
int iShellView::SelectByMask(const Filter& mask, bool files, bool folders, bool select) {
    std::vector<int> rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const Entry& e = m_model->EntryAt(row);
        if (!(e.IsFolderLike() ? folders : files)) continue;
        if (!e.displayName.isEmpty() && mask.Match(e.displayName)) rows.push_back(row);
    }
    // One change of the selection, however many items.
    if (!rows.empty())
        m_view->Selection()->select(SelectionOfRows(rows), select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    return int(rows.size());
}

// Adds to the selection; focus names the item to make current and scroll to, and an unknown focus
// name is ignored. Returns how many of the names were found.
int iShellView::SelectNames(const QList<QByteArray>& names, const QByteArray& focus) {
    const std::vector<int> rows = m_model->RowsOfNames(names);
    QItemSelectionModel* sel = m_view->Selection();
    if (!rows.empty()) sel->select(SelectionOfRows(rows), QItemSelectionModel::Select);
    if (!focus.isEmpty()) {
        const int row = m_model->RowOfName(focus);
        if (row >= 0) {
            const QModelIndex index = m_model->index(row, FolderModel::Name);
            sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_view->CurrentView()->scrollTo(index);
        }
    }
    return int(rows.size());
}

// Replaces the selection; when none of the names is found it is simply cleared, otherwise the
// first returned row becomes current and is scrolled to.
int iShellView::SelectOnlyNames(const QList<QByteArray>& names) {
    const std::vector<int> rows = m_model->RowsOfNames(names);
    QItemSelectionModel* sel = m_view->Selection();
    if (rows.empty()) {
        DeselectAll();
        return 0;
    }
    // Cleared first, as for Invert: comparing a scattered old selection with the new one
    // range by range costs more than both changes together.
    if (sel->hasSelection()) sel->clearSelection();
    sel->select(SelectionOfRows(rows), QItemSelectionModel::Select);
    const QModelIndex first = m_model->index(rows.front(), FolderModel::Name);
    sel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_view->CurrentView()->scrollTo(first);
    return int(rows.size());
}

QList<QByteArray> iShellView::SelectedNames() const {
    QList<QByteArray> names;
    for (int row : SelectedRows()) names.append(m_model->EntryAt(row).name);
    return names;
}

// Makes the focused item the only selected one; without a focused item nothing changes.
void iShellView::SelectFocusedItem() {
    const QModelIndex cur = m_view->Selection()->currentIndex();
    if (!cur.isValid()) return;
    m_view->Selection()->select(cur,
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Each range spans every column, so the whole row counts as selected in the details view.
QItemSelection iShellView::SelectionOfRuns(const std::vector<std::pair<int, int>>& runs) const {
    // One range per run of neighbouring rows: a selection of many single rows makes
    // every later selection change and every painted row slower.
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    for (const auto& [first, last] : runs)
        selection.append(QItemSelectionRange(m_model->index(first, 0), m_model->index(last, lastColumn)));
    return selection;
}

// The single range over every row is the shape the layoutAboutToBeChanged handler recognises as
// select-all.
void iShellView::SelectAll() {
    const int rows = m_model->rowCount();
    if (rows == 0) return;
    m_view->Selection()->select(SelectionOfRuns({{0, rows - 1}}), QItemSelectionModel::ClearAndSelect);
}

void iShellView::DeselectAll() {
    if (m_view->Selection()->hasSelection()) m_view->Selection()->clearSelection();
}

// Example: 10 rows with runs (2,3) and (6,6) selected give gaps (0,1), (4,5) and (7,9); with every
// row selected there are no gaps and the selection is just cleared.
void iShellView::InvertSelection() {
    const int rows = m_model->rowCount();
    if (rows == 0) return;
    // The gaps between the selected runs, as runs themselves.
    std::vector<std::pair<int, int>> gaps;
    int next = 0;
    for (const auto& [first, last] : SelectedRuns(m_view->Selection())) {
        if (first > next) gaps.push_back({next, first - 1});
        next = last + 1;
    }
    if (next < rows) gaps.push_back({next, rows - 1});
    // Cleared first: Qt compares an old and a new selection of many ranges pair by
    // pair, which a scattered selection of 100,000 rows would not survive.
    QItemSelectionModel* sel = m_view->Selection();
    sel->clearSelection();
    if (!gaps.empty()) sel->select(SelectionOfRuns(gaps), QItemSelectionModel::Select);
}

// Without a current item it starts at row 0; at the last row it returns false and changes nothing.
bool iShellView::SelectNextItem() {
    const QModelIndex cur = m_view->Selection()->currentIndex();
    const int row = cur.isValid() ? cur.row() + 1 : 0;
    if (row >= m_model->rowCount()) return false;
    const QModelIndex index = m_model->index(row, FolderModel::Name);
    m_view->Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->CurrentView()->scrollTo(index);
    return true;
}

std::vector<std::pair<int, QString>> iShellView::HeaderColumns() const {
    std::vector<std::pair<int, QString>> out;
    // Empty outside the details mode, since only that mode shows a header.
    if (!IsReportView()) return out;
    for (int c : VisibleColumns()) out.push_back({c, FolderModel::ColumnTitle(c)});
    return out;
}

// The Name column's display text of the current row, or a null string when there is none.
QString iShellView::GetFocusedItemText() const {
    const QModelIndex cur = m_view->Selection()->currentIndex();
    return cur.isValid() ? m_model->index(cur.row(), FolderModel::Name).data().toString()
                         : QString();
}

PIDL iShellView::FocusedItem() const {
    const QModelIndex cur = m_view->Selection()->currentIndex();
    return cur.isValid() ? m_model->PidlAt(cur.row()) : PIDL();
}

QList<PIDL> iShellView::Selection() const {
    QList<PIDL> out;
    for (int r : SelectedRows()) out << m_model->PidlAt(r);
    return out;
}

// Counted from the runs, without building a list of rows.
int iShellView::SelectedCount() const {
    int count = 0;
    for (const auto& [first, last] : SelectedRuns(m_view->Selection())) count += last - first + 1;
    return count;
}

// Ascending row numbers, one per selected row.
std::vector<int> iShellView::SelectedRows() const {
    std::vector<int> rows;
    for (const auto& [first, last] : SelectedRuns(m_view->Selection()))
        for (int row = first; row <= last; ++row) rows.push_back(row);
    return rows;
}

// Items outside the file system are left out, so the list can be shorter than the selection.
QStringList iShellView::SelectedPaths() const {
    QStringList out;
    for (const PIDL& p : Selection())
        if (p.IsFileSystem()) out << p.Path();
    return out;
}

// Null when there are no rows; otherwise the model builds the data from the first-column index of
// each row.
QMimeData* iShellView::GetItemDataObj(bool selectedOnly) const {
    QModelIndexList rows;
    if (selectedOnly)
        for (int r : SelectedRows()) rows << m_model->index(r, 0);
    else
        for (int r = 0; r < m_model->rowCount(); ++r) rows << m_model->index(r, 0);
    return rows.isEmpty() ? nullptr : m_model->mimeData(rows);
}

// Only file-system items go on the clipboard; QClipboard takes ownership of the mime data.
void iShellView::CopyToClipboard(bool cut) {
    QList<QByteArray> paths;
    for (const PIDL& p : Selection())
        if (p.IsFileSystem()) paths << p.NativePath();
    QApplication::clipboard()->setMimeData(MakeFileClipboard(paths, cut));
}

// Does nothing without a current item or when the model does not allow editing its name.
void iShellView::StartRename() {
    const QModelIndex cur = m_view->Selection()->currentIndex();
    if (!cur.isValid()) return;
    const QModelIndex name = m_model->index(cur.row(), FolderModel::Name);
    if (!(m_model->flags(name) & Qt::ItemIsEditable)) return;
    m_view->CurrentView()->edit(name);
}

// For a Tab that reaches the view outside the delegate's filter; it acts only while renaming and a
// line edit inside the current view has the focus.
void iShellView::OnQuickEditTabKey(bool backwards) {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!m_renaming || !editor || !m_view->CurrentView()->isAncestorOf(editor)) return;
    EditNextName(editor, backwards);
}

void iShellView::EditNextName(QWidget* editor, bool backwards) {
    QAbstractItemView* v = m_view->CurrentView();
    // Example: with the current row 4, Tab moves to row 5's name and Shift+Tab to row 3's; at
    // either end nextName stays empty and editing just ends.
    const int next = m_view->Selection()->currentIndex().row() + (backwards ? -1 : 1);
    // By name: the rename resorts the rows, and the next item is the one that was next.
    const QByteArray nextName =
        next >= 0 && next < m_model->rowCount() ? m_model->EntryAt(next).name : QByteArray();
    // commitData and closeEditor are protected slots of the view, so they are invoked through the
    // meta-object; committing starts the rename.
    QMetaObject::invokeMethod(v, "commitData", Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(v, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    if (!nextName.isEmpty())
        HighlightItem(nextName, SVSI_EDIT | SVSI_DESELECTOTHERS | SVSI_FOCUSED | SVSI_ENSUREVISIBLE);
}

// Reopens the editor on the old item with the text the user typed; if the old name is gone or
// cannot be highlighted, no retry is kept.
void iShellView::OnRenameFailed(const QByteArray& oldName, const QString& typed, const QString& message) {
    // An editor Tab opened meanwhile goes without saving: the failed name comes first.
    if (m_editor)
        QMetaObject::invokeMethod(m_view->CurrentView(), "closeEditor", Q_ARG(QWidget*, m_editor.data()),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    ReportError(message);
    // The typed text comes back for correction.
    if (m_model->RowOfName(oldName) < 0) return;
    // Set before the editor opens, so typedText finds it while the editor is being filled.
    m_retry = std::make_pair(oldName, typed);
    if (!HighlightItem(oldName, SVSI_EDIT | SVSI_DESELECTOTHERS | SVSI_FOCUSED | SVSI_ENSUREVISIBLE)) m_retry.reset();
}

void iShellView::ReportError(const QString& text) {
    // A modal message box with an error icon, owned by this view.
    MsgText(text, MB_OK | MB_ICONERROR, this);
}

// Three jobs: quick rename from viewport mouse events, focus tracking, and keyboard shortcuts on
// the view itself.
bool iShellView::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* current = m_view->CurrentView();
    if (watched == current->viewport()) {
        // Quick rename: a plain click on the item that already is the only selected
        // and focused one renames it, unless a double click follows.
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease &&
            t != QEvent::MouseButtonDblClick)
            return QWidget::eventFilter(watched, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            // Any new press cancels a pending rename.
            m_renameTimer->stop();
            const QModelIndex at = current->indexAt(mouse->position().toPoint());
            // A click that brings the focus here (into the other panel, say) only
            // activates: a rename would catch the keys meant for the panel.
            const bool justFocused = std::exchange(m_focusedByClick, false);
            // Checked at press time, before the view's own handling changes the selection or the
            // current item.
            m_quickRenameArmed = m_options.quickRename && !justFocused && mouse->button() == Qt::LeftButton &&
                                 mouse->modifiers() == Qt::NoModifier && at.isValid() &&
                                 SelectedCount() == 1 &&
                                 at.row() == m_view->Selection()->currentIndex().row() &&
                                 m_view->Selection()->isRowSelected(at.row());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QModelIndex at = current->indexAt(mouse->position().toPoint());
            if (m_quickRenameArmed && at.isValid() &&
                at.row() == m_view->Selection()->currentIndex().row())
                m_renameTimer->start(QApplication::doubleClickInterval() + 50);
            m_quickRenameArmed = false;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_renameTimer->stop();
            m_quickRenameArmed = false;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        // The user moved into this view; the window coming back does not count.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        // Only focus by mouse makes the next press skip quick rename.
        m_focusedByClick = why == Qt::MouseFocusReason;
        if (why == Qt::MouseFocusReason || why == Qt::TabFocusReason || why == Qt::BacktabFocusReason ||
            why == Qt::ShortcutFocusReason) {
            // Other reasons, such as the window becoming active again, report the focus change but
            // do not activate the panel.
            m_browser->ViewActivated();
        }
        Q_EMIT focusChanged(true);
    } else if (event->type() == QEvent::FocusOut) {
        Q_EMIT focusChanged(false);
    } else if (event->type() == QEvent::KeyPress && !m_renaming) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl, Shift and Alt are compared; other modifier flags do not stop a shortcut.
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        int command = 0;
        if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier)
            command = CmdDelete;
        else if (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) {
            QAbstractItemView* v = m_view->CurrentView();
            const QRect r = v->visualRect(v->currentIndex());
            // Opens at the current item's centre, or at the viewport's top-left corner when there
            // is none.
            ShowContextMenu(v->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
            return true;
        } else if (mods == Qt::ControlModifier) {
            if (key->key() == Qt::Key_C)
                command = CmdCopy;
            else if (key->key() == Qt::Key_X)
                command = CmdCut;
            else if (key->key() == Qt::Key_V)
                command = CmdPaste;
            else if (key->key() == Qt::Key_Z)
                command = CmdUndo;
        }
        if (command) {
            OnCommand(command);
            // Consumed even when OnCommand reports it unhandled, so the view never receives these
            // keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * A text editor window and its edit control. CQEditBox fills its document from a list of text
 * pieces and compares itself against such a list. DlgQuickEdit reads files in background jobs
 * through Executor, feeds large texts into the document in timed slices, and saves through probe,
 * encode and write jobs with questions in between. Each Load, New and close bumps m_loadSeq so
 * that a stale read's result is dropped, and m_loading keeps the control read-only and most
 * commands off until EndLoad. A load runs Load, OnLoaded, then StartFill and repeated FillSome
 * when the text has several pieces, and ends in EndLoad, which applies a pending auto-find and
 * emits loaded.
 */
#include "tools/DlgQuickEdit.h"

#include "app/AppOpts.h"
#include "corelib/Executor.h"
#include "corelib/KvHistList.h"
#include "corelib/Msg.h"
#include "tools/DlgQE_Find.h"
#include "tools/DlgQE_IntOpts.h"
#include "tools/QEHost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Returns the text after the last '/', or the whole string when there is none: lastIndexOf gives
// -1, so mid starts at 0.
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/home/u/a.txt" gives "/home/u". "/a.txt" (slash at 0) and a name with no slash both give
    // "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The text format new documents get, from the options' list index.
int DefaultFormat(const AppOpts2& opts) {
    // Index 0 to 5 gives format 1 to 6, so 3 gives 4. Any larger stored value gives kFmtAnsi.
    const quint32 index = opts.v.DefQE_Type;
    return index <= 5 ? int(index) + 1 : KvFile::kFmtAnsi;
}

struct FileProbe {
    // When stat fails every field keeps its default, which reads as a missing file.
    bool exists = false;
    bool readOnly = false;  // exists without its owner's write permission
    KvFile::FileStamp stamp;
};

// Blocks on the file system: run it in a job.
FileProbe ProbeFile(const QString& path) {
    FileProbe p;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return p;
    p.exists = true;
    // Only the owner's write bit in the mode is checked, whoever runs the program; Load uses
    // access() instead.
    p.readOnly = !(st.st_mode & S_IWUSR);
    p.stamp = KvFile::StampOf(st);
    return p;
}

}  // namespace

// ---- CQEditBox -----------------------------------------------------------------------

CQEditBox::CQEditBox(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("QEditBox"));
    // Tab inserts a tab character instead of moving focus.
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines wrap at the widget width, so no horizontal scroll bar is ever needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString CQEditBox::Text() const {
    // toRawText separates blocks with U+2029 paragraph separators. They become '\n' so the text
    // matches the file's line breaks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void CQEditBox::FillDocument(QTextDocument* doc, QList<QString>* pieces) {
    // Undo is off during the fill so the loaded text is not an undo step; the previous setting is
    // restored afterwards.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (QString& piece : *pieces) {
        c.insertText(piece);
        // Each piece is released once it is in the document, so a large text is not held twice.
        piece = QString();
    }
    c.endEditBlock();
    pieces->clear();
    doc->setUndoRedoEnabled(undo);
    // A freshly set text counts as unmodified.
    doc->setModified(false);
}

void CQEditBox::SetTextPieces(QList<QString>* pieces) {
    FillDocument(document(), pieces);
    moveCursor(QTextCursor::Start);
}

bool CQEditBox::TextEquals(const QList<QString>& pieces) const {
    const QTextDocument* doc = document();
    qsizetype total = 0;
    for (const QString& piece : pieces) total += piece.size();
    // characterCount includes one closing paragraph separator, hence the -1. The blocks "ab" and
    // "cd" give 6 characters and match the single piece "ab\ncd" of 5.
    if (doc->characterCount() - 1 != total) return false;
    // Pieces end after line breaks, so a line never spans two of them.
    QTextBlock block = doc->begin();
    // Walks blocks and piece text side by side. Each block's text must appear at the current
    // offset, followed by '\n' or a separator unless the piece ends there. For "ab\n", block "ab"
    // matches, offset 2 holds '\n', and the offset becomes 3, ending the piece with the empty last
    // block still unvisited.
    for (const QString& piece : pieces) {
        for (qsizetype at = 0; at < piece.size();) {
            if (!block.isValid()) return false;
            const QString line = block.text();
            if (QStringView(piece).mid(at, line.size()) != line) return false;
            at += line.size();
            block = block.next();
            if (at < piece.size()) {
                if (piece.at(at) != u'\n' && piece.at(at) != QChar::ParagraphSeparator) return false;
                ++at;
            } else if (block.isValid() && &piece == &pieces.last()) {
                return false;
            }
        }
    }
    // A leftover block is allowed only when the text ends in '\n', since that block is the empty
    // line after it. So "ab\n" equals a document of "ab" plus an empty block.
    return !block.isValid() || (pieces.isEmpty() || pieces.last().endsWith(u'\n'));
}

void CQEditBox::SetEditFont(const QFont& font) {
    setFont(font);
    // Tab stops are eight spaces wide: a 7 px space gives 56 px.
    setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(u' '));
}

// ---- DlgQuickEdit --------------------------------------------------------------------

struct DlgQuickEdit::LoadResult {
    bool exists = false;
    // Set when the path exists but is not a regular file.
    bool notFile = false;
    // Comes from access(W_OK), so it reflects the running user's rights.
    bool writeProtected = false;
    KvFile::ReadResult read;
};

DlgQuickEdit::DlgQuickEdit(iQEHost& host, const QString& path, int fmt, const QString& folder)
    : CResizingDialog(kResizeBoth, host.EditorPlacement(), nullptr), m_host(host), m_path(path), m_folder(folder) {
    setObjectName(QStringLiteral("DlgQuickEdit"));
    // The window deletes itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("accessories-text-editor")));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("QEToolbar"));
    m_toolbar->setIconSize(QSize(16, 16));
    layout->addWidget(m_toolbar);
    m_edit = new CQEditBox(this);
    layout->addWidget(m_edit, 1);
    m_status = new QStatusBar(this);
    m_status->setSizeGripEnabled(true);
    m_pathPane = new QLabel(m_status);
    m_pathPane->setObjectName(QStringLiteral("PathPane"));
    m_pathPane->setMinimumWidth(100);
    m_fmtPane = new QLabel(m_status);
    m_fmtPane->setObjectName(QStringLiteral("FormatPane"));
    m_posPane = new QLabel(m_status);
    m_posPane->setObjectName(QStringLiteral("PositionPane"));
    m_status->addWidget(m_pathPane, 1);
    m_status->addPermanentWidget(m_fmtPane);
    m_status->addPermanentWidget(m_posPane);
    layout->addWidget(m_status);
    BuildToolbar();

    AppOpts2& opts = m_host.EditorOpts();
    // A new text starts in the default format; a file's own format replaces it when its read ends.
    m_info = KvFile::WithFormat(KvFile::TextInfo{}, DefaultFormat(opts));
    m_requestFmt = fmt;
    KvHistList finds, replaces;
    finds.Load(QStringLiteral("QEFindMRU"));
    replaces.Load(QStringLiteral("QEReplaceMRU"));
    // F3 and F7 work before the Find dialog is ever opened, using the newest entries of the
    // histories that dialog saves.
    if (!finds.Items().isEmpty()) m_findState.find = finds.Items().first();
    if (!replaces.Items().isEmpty()) m_findState.replace = replaces.Items().first();
    m_findState.matchCase = opts.IsOn(QEOpt::kFindMatchCase);
    ApplyFont();

    m_fillTimer = new QTimer(this);
    // With interval 0, FillSome runs on each pass of the event loop while the timer is active, and
    // Filling reads that same active state.
    m_fillTimer->setInterval(0);
    connect(m_fillTimer, &QTimer::timeout, this, &DlgQuickEdit::FillSome);

    QTextDocument* doc = m_edit->document();
    connect(doc, &QTextDocument::modificationChanged, this, [this] {
        UpdateActions();
        ScheduleStatus();
    });
    // These signals fire often; ScheduleStatus folds them into one status update per event-loop
    // turn.
    connect(doc, &QTextDocument::contentsChanged, this, &DlgQuickEdit::ScheduleStatus);
    connect(doc, &QTextDocument::undoAvailable, this, &DlgQuickEdit::UpdateActions);
    connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, &DlgQuickEdit::ScheduleStatus);
    connect(m_edit, &QPlainTextEdit::selectionChanged, this, &DlgQuickEdit::ScheduleStatus);
    connect(m_edit, &QPlainTextEdit::copyAvailable, this, &DlgQuickEdit::UpdateActions);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DlgQuickEdit::UpdateActions);

    // A file's format is not known until its first read ends: the pane stays empty.
    m_formatKnown = m_path.isEmpty();
    UpdateTitle();
    UpdateActions();
    UpdateStatus();
    // The file is read in the background; the window stays empty and read-only until OnLoaded.
    if (!m_path.isEmpty()) Load(m_path, fmt);
}

DlgQuickEdit::~DlgQuickEdit() {
    if (m_find) delete m_find.data();
}

void DlgQuickEdit::BuildToolbar() {
    struct Button {
        int id;
        const char* text;
        const char* icon;
        QKeySequence key;
        bool onBar;
        bool checkable;
    };
    // Rows with id 0 become separators. Rows with onBar false are shortcuts only.
    const Button buttons[] = {
        {QECmd::New, "New (Ctrl+N)", "document-new", QKeySequence(Qt::CTRL | Qt::Key_N), true, false},
        {QECmd::Open, "Open (Ctrl+O)", "document-open", QKeySequence(Qt::CTRL | Qt::Key_O), true, false},
        {QECmd::Save, "Save (Ctrl+S)", "document-save", QKeySequence(Qt::CTRL | Qt::Key_S), true, false},
        {QECmd::SaveAs, "Save As (Ctrl+Alt+S)", "document-save-as", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), true,
         false},
        {QECmd::SaveAll, "Save All (Ctrl+Shift+S)", "document-save-all",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true, false},
        {0, nullptr, nullptr, {}, true, false},
        {QECmd::Find, "Find (Ctrl+F)", "edit-find", QKeySequence(Qt::CTRL | Qt::Key_F), true, false},
        {QECmd::Cut, "Cut (Ctrl+X)", "edit-cut", QKeySequence(Qt::CTRL | Qt::Key_X), true, false},
        {QECmd::Copy, "Copy (Ctrl+C)", "edit-copy", QKeySequence(Qt::CTRL | Qt::Key_C), true, false},
        {QECmd::Paste, "Paste (Ctrl+V)", "edit-paste", QKeySequence(Qt::CTRL | Qt::Key_V), true, false},
        {QECmd::Undo, "Undo (Ctrl+Z)", "edit-undo", QKeySequence(Qt::CTRL | Qt::Key_Z), true, false},
        {0, nullptr, nullptr, {}, true, false},
        {QECmd::VariableFont, "Variable width font (Ctrl+T)", nullptr, {}, true, true},
        {QECmd::FixedFont, "Fixed width font (Ctrl+T)", nullptr, {}, true, true},
        {0, nullptr, nullptr, {}, true, false},
        {QECmd::Options, "Options (Ctrl+P)", "preferences-system", QKeySequence(Qt::CTRL | Qt::Key_P), true, false},
        {QECmd::Help, "Help (F1)", "help-contents", QKeySequence(Qt::Key_F1), true, false},
        // Keys without a button.
        {QECmd::FindNext, "Find Next", nullptr, QKeySequence(Qt::Key_F3), false, false},
        {QECmd::ReplaceNext, "Replace and find next", nullptr, QKeySequence(Qt::Key_F7), false, false},
        {QECmd::ReplaceAll, "Replace all from the caret", nullptr, QKeySequence(Qt::CTRL | Qt::Key_F7), false, false},
        {QECmd::SelectAll, "Select all", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A), false, false},
        {QECmd::ToggleFont, "Switch font", nullptr, QKeySequence(Qt::CTRL | Qt::Key_T), false, false},
        {QECmd::Maximize, "Maximize", nullptr, QKeySequence(Qt::CTRL | Qt::Key_M), false, false},
    };
    for (const Button& b : buttons) {
        if (!b.id) {
            m_toolbar->addSeparator();
            continue;
        }
        // The button says what it does; its tip adds the key.
        const QString tip = QString::fromUtf8(b.text);
        // The action's text is the tip up to " (": "Save (Ctrl+S)" gives "Save". For a tip without
        // " (", indexOf returns -1 and left(-1) keeps the whole text.
        auto* a = new QAction(tip.left(tip.indexOf(QStringLiteral(" ("))), this);
        a->setData(b.id);
        a->setObjectName(QStringLiteral("cmd%1").arg(b.id));
        if (b.icon) a->setIcon(QIcon::fromTheme(QString::fromLatin1(b.icon)));
        // The font buttons have no icon, so they get short texts instead.
        if (b.id == QECmd::VariableFont) a->setText(QStringLiteral("Aa"));
        if (b.id == QECmd::FixedFont) a->setText(QStringLiteral("Mono"));
        a->setToolTip(tip);
        a->setCheckable(b.checkable);
        if (!b.key.isEmpty()) {
            a->setShortcut(b.key);
            // With window context, the shortcut also works while the edit control has focus.
            a->setShortcutContext(Qt::WindowShortcut);
        }
        const int id = b.id;
        // Every action goes through Execute, which checks IsEnabled again.
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
        m_actions.insert(id, a);
        // Actions that are not on the bar are added to the dialog itself, so their shortcuts still
        // fire.
        if (b.onBar)
            m_toolbar->addAction(a);
        else
            addAction(a);
    }
    // Standard edit keys stay with the actions, not the edit control's own handling.
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void DlgQuickEdit::OnAfterLayout() {
    // Never narrower than the toolbar.
    setMinimumWidth(m_toolbar->sizeHint().width());
    // When there is no stored placement that decodes, or the window is narrower than 400, it grows
    // to at least 640 x 440 and keeps any larger size.
    if (!CResizingDialog::DecodePlacement(m_host.EditorPlacement() ? *m_host.EditorPlacement() : QByteArray())
             .has_value() ||
        width() < 400)
        resize(std::max(width(), 640), std::max(height(), 440));
}

DlgQE_Find* DlgQuickEdit::FindDialog() const { return m_find.data(); }

// A document still filling holds the file's text, whatever its flag says.
bool DlgQuickEdit::IsModified() const { return !Filling() && m_edit->document()->isModified(); }

// ApplyFont in the constructor reaches here through UpdateActions before m_fillTimer is created,
// hence the check.
bool DlgQuickEdit::Filling() const { return m_fillTimer && m_fillTimer->isActive(); }

QString DlgQuickEdit::TitleText() const {
    if (m_path.isEmpty()) return QStringLiteral("Quick Edit");
    QString title = FileNameOf(m_path);
    // The markers appear only with a path; an untitled text is always titled "Quick Edit".
    if (m_writeProtected) title += QStringLiteral(" [Write-protected]");
    if (m_info.substituted) title += QStringLiteral(" [Not shown exactly]");
    return title;
}

void DlgQuickEdit::UpdateTitle() {
    setWindowTitle(TitleText());
    if (m_find) m_find->UpdateTitle(m_path.isEmpty() ? QString() : FileNameOf(m_path));
}

QString DlgQuickEdit::PathPaneText() const { return KvFile::PathStatusText(m_path); }

// Stays empty until a read has ended.
QString DlgQuickEdit::FormatPaneText() const { return m_formatKnown ? KvFile::FormatStatusText(m_info) : QString(); }

QString DlgQuickEdit::PositionPaneText() const {
    if (m_loading) return QStringLiteral("Loading...");
    const QTextCursor c = m_edit->textCursor();
    if (c.hasSelection()) return KvFile::SelectionStatusText(c.selectionStart(), c.selectionEnd());
    // Only the caret's block and its layout are looked at, never the whole text.
    const QTextBlock block = c.block();
    const int inBlock = c.positionInBlock();
    int line = std::max(block.firstLineNumber(), 0);
    int col = inBlock;
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine row = layout->lineForTextPosition(inBlock);
        if (row.isValid()) {
            line += row.lineNumber();
            col = inBlock - row.textStart();
        }
    }
    const QChar ch = m_edit->document()->characterAt(c.position());
    // At a line end or the end of the text, the character code passed is -1.
    const bool eol = ch.isNull() || ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator;
    return KvFile::PositionStatusText(line + 1, col + 1, eol ? -1 : int(ch.unicode()), c.atEnd());
}

void DlgQuickEdit::ScheduleStatus() {
    // Only one status update is queued at a time.
    if (m_statusPending) return;
    m_statusPending = true;
    QTimer::singleShot(0, this, [this] {
        m_statusPending = false;
        UpdateStatus();
    });
}

void DlgQuickEdit::UpdateStatus() {
    m_pathPane->setText(PathPaneText());
    m_fmtPane->setText(FormatPaneText());
    m_posPane->setText(PositionPaneText());
}

bool DlgQuickEdit::IsEnabled(int id) const {
    switch (id) {
    case QECmd::Save:
        // Save needs a finished load, changes, and a file that is not write-protected; Save As
        // stays available to write elsewhere.
        return !m_loading && IsModified() && !m_writeProtected;
    case QECmd::SaveAs:
    case QECmd::New:
    case QECmd::Open:
    case QECmd::Find:
    case QECmd::FindNext:
    case QECmd::ReplaceNext:
    case QECmd::ReplaceAll:
    case QECmd::SelectAll:
        return !m_loading;
    case QECmd::Cut:
    case QECmd::Copy:
        // Cut and Copy depend on the selection alone.
        return m_edit->textCursor().hasSelection();
    case QECmd::Paste:
        return !m_loading && m_edit->canPaste();
    case QECmd::Undo:
        return m_edit->document()->isUndoAvailable();
    // Save All, the font commands, Options, Help, Escape and Maximize are always enabled.
    default:
        return true;
    }
}

void DlgQuickEdit::UpdateActions() {
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) it.value()->setEnabled(IsEnabled(it.key()));
    const bool fixed = m_host.EditorOpts().IsOn(QEOpt::kFixedFontInUse);
    // The check marks always show the font in use, whichever button was clicked.
    if (QAction* a = m_actions.value(QECmd::VariableFont)) a->setChecked(!fixed);
    if (QAction* a = m_actions.value(QECmd::FixedFont)) a->setChecked(fixed);
}

bool DlgQuickEdit::Execute(int id) {
    // A shortcut can fire while its action's state is stale, so the command is refused and the
    // actions are refreshed.
    if (!IsEnabled(id)) {
        UpdateActions();
        return false;
    }
    switch (id) {
    case QECmd::New: New(); break;
    case QECmd::Open: OpenFile(); break;
    case QECmd::Save: Save(); break;
    case QECmd::SaveAs: SaveAs(); break;
    case QECmd::SaveAll: m_host.SaveAll(); break;
    case QECmd::Find:
        // One Find dialog per editor, created on first use and reused while it exists.
        if (!m_find) {
            m_find = new DlgQE_Find(*this, m_host);
            m_find->UpdateTitle(m_path.isEmpty() ? QString() : FileNameOf(m_path));
        }
        m_find->show();
        m_find->raise();
        m_find->activateWindow();
        break;
    case QECmd::FindNext:
        // F3 with nothing searched yet opens the Find dialog instead.
        if (m_findState.find.isEmpty())
            return Execute(QECmd::Find);
        FindNext(m_findState.find, m_findState.matchCase);
        break;
    case QECmd::ReplaceNext: OnReplaceNext(false); break;
    case QECmd::ReplaceAll: OnReplaceNext(true); break;
    case QECmd::Cut: m_edit->cut(); break;
    case QECmd::Copy: m_edit->copy(); break;
    case QECmd::Paste: m_edit->paste(); break;
    case QECmd::Undo: m_edit->undo(); break;
    case QECmd::SelectAll:
        m_edit->selectAll();
        m_edit->ensureCursorVisible();
        break;
    case QECmd::VariableFont:
    case QECmd::FixedFont:
    // All three switch to the other font; UpdateActions below then resets both check marks from
    // the option.
    case QECmd::ToggleFont: ToggleFont(); break;
    case QECmd::Options: RunOptions(); break;
    case QECmd::Help: m_host.ShowHelp(kHelpContext); break;
    case QECmd::Escape:
        // Esc closes the window only when the option allows it.
        if (m_host.EditorOpts().IsOn(QEOpt::kEscCloses)) close();
        break;
    case QECmd::Maximize:
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    default: return false;
    }
    UpdateActions();
    return true;
}

void DlgQuickEdit::keyPressEvent(QKeyEvent* e) {
    // Esc belongs to the option, never to the dialog's own cancel.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Esc goes to Execute instead of to QDialog's reject.
        Execute(QECmd::Escape);
        e->accept();
        return;
    }
    // Return and Enter are swallowed here, so the dialog never treats them as pressing a default
    // button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    CResizingDialog::keyPressEvent(e);
}

void DlgQuickEdit::changeEvent(QEvent* e) {
    CResizingDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_host.EditorActivated(this);
        // An auto-find set while the window was inactive is applied when it becomes active.
        ApplyAutoFind();
    }
}

void DlgQuickEdit::closeEvent(QCloseEvent* e) {
    // Cancel in the save question keeps the window open.
    if (!SaveChangesPrompt()) {
        e->ignore();
        return;
    }
    ++m_loadSeq;  // a read still under way is dropped
    StopFill();
    // The Find dialog is closed together with its editor.
    if (m_find) m_find->close();
    CResizingDialog::closeEvent(e);
    m_host.PlacementsChanged();
}

// ---- Loading -------------------------------------------------------------------------

void DlgQuickEdit::Load(const QString& path, int fmt) {
    // first is true when no text is shown yet or a load is still under way. OnLoaded then lets the
    // read replace even a modified text, and adds an extra message when the read fails.
    const bool first = m_loading || m_edit->document()->isEmpty();
    // seq identifies this load: any later Load, New or close bumps m_loadSeq, and the callback
    // below then drops this result.
    const quint64 seq = ++m_loadSeq;
    StopFill();
    m_loading = true;
    // The text cannot be typed into while a read may still replace it.
    m_edit->setReadOnly(true);
    UpdateActions();
    UpdateStatus();
    // The codec is copied by value into the job's lambda.
    const QByteArray codec = m_info.codec;
    QPointer<DlgQuickEdit> self(this);
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("Quick Editor: read %1").arg(path), Executor::Lane::MayHang,
        [path, fmt, codec](const Executor::Task&) {
            LoadResult r;
            const QByteArray native = QFile::encodeName(path);
            struct stat st {};
            if (::stat(native.constData(), &st) != 0) {
                // A missing file gives ENOENT, which OnLoaded treats as a file still to be made.
                r.read.error = errno;
                return r;
            }
            r.exists = true;
            if (!S_ISREG(st.st_mode)) {
                r.notFile = true;
                // Any path that is not a regular file, not only a folder, is reported as EISDIR.
                r.read.error = EISDIR;
                return r;
            }
            r.writeProtected = ::access(native.constData(), W_OK) != 0;
            // Bytes that cannot be shown as text are read as '.', the substitution Save later
            // warns about. The text comes back in pieces sized by kLoadPieceBytes.
            r.read = KvFile::ReadText(path, fmt, u'.', codec, CQEditBox::kLoadPieceBytes);
            return r;
        },
        this, [self, seq, path, first](LoadResult r) {
            if (!self || self->m_loadSeq != seq) return;  // closed, or another load began
            // The path is taken over only once the result is accepted.
            self->m_path = path;
            self->OnLoaded(&r, first);
        });
    // An empty handle means the job never started, so the state is put back and the reason shown.
    if (!h) {
        m_loading = false;
        m_edit->setReadOnly(false);
        MsgText(h.Error(), MB_OK | MB_ICONERROR, this);
        UpdateActions();
        UpdateStatus();
    }
}

void DlgQuickEdit::OnLoaded(LoadResult* result, bool first) {
    const LoadResult& r = *result;
    m_formatKnown = true;
    if (!r.exists && r.read.error == ENOENT) {
        // Not there (yet): the window stays as it is and Save makes the file.
        m_stamp = {};
    } else if (r.read.error != 0 || !r.exists) {
        // Every other failure is reported, and the window lets go of the file so that
        // Save can never write an empty or partial text over it.
        m_loading = false;
        m_edit->setReadOnly(false);
        MsgText(SystemErrorText(r.read.error ? r.read.error : EIO), MB_OK | MB_ICONERROR, this);
        if (first) MsgText(QStringLiteral("Cannot open this item with Quick Editor, sorry."), MB_OK | MB_ICONERROR, this);
        // The folder is remembered so the next file dialog opens there.
        if (!m_path.isEmpty()) m_folder = FolderOf(m_path);
        m_path.clear();
        m_writeProtected = false;
        m_stamp = {};
    } else {
        m_writeProtected = r.writeProtected;
        m_info = r.read.info;
        m_stamp = r.read.stamp;
        QTextDocument* doc = m_edit->document();
        // Text typed meanwhile (after a save) is never thrown away; equal text keeps the
        // caret, the undo history and the modified flag.
        if ((!doc->isModified() || first) && !m_edit->TextEquals(r.read.pieces)) {
            // A text of several pieces goes in slice by slice through StartFill, and EndLoad waits
            // for FillSome; a single piece is set at once.
            if (r.read.pieces.size() > 1) {
                StartFill(std::move(result->read.pieces));
                return;
            }
            m_edit->SetTextPieces(&result->read.pieces);
            // The old text cannot be restored by undo after a load replaces it.
            doc->clearUndoRedoStacks();
        }
        // Frees the pieces when the text was equal or the typed text was kept.
        result->read.pieces.clear();
    }
    EndLoad();
}

void DlgQuickEdit::EndLoad() {
    // m_loading is cleared first, because IsEnabled, the position pane and ApplyAutoFind all read
    // it.
    m_loading = false;
    m_edit->setReadOnly(false);
    UpdateTitle();
    UpdateActions();
    UpdateStatus();
    ApplyAutoFind();
    Q_EMIT loaded();
}

namespace {
// A slice takes a few milliseconds; slices go in until a turn has taken kFillTurnMs.
constexpr qsizetype kFillSlice = 64 * 1024;
// A turn may insert several 64 K slices; it stops at the first check after 12 ms, leaving the
// window free to paint and answer.
constexpr int kFillTurnMs = 12;
}  // namespace

void DlgQuickEdit::StartFill(QList<QString>&& pieces) {
    QTextDocument* doc = m_edit->document();
    m_fillPieces = std::move(pieces);
    m_fillPiece = m_fillAt = 0;
    // The undo setting is saved for StopFill to restore.
    m_fillUndo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    m_edit->moveCursor(QTextCursor::Start);
    // Clearing the modified flag and the undo stacks waits until FillSome finishes.
    m_fillTimer->start();
}

void DlgQuickEdit::FillSome() {
    QTextDocument* doc = m_edit->document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    QElapsedTimer turn;
    turn.start();
    while (m_fillPiece < m_fillPieces.size() && !turn.hasExpired(kFillTurnMs)) {
        QString& piece = m_fillPieces[m_fillPiece];
        // Example: a piece of 200 000 characters at offset 0 gives end 65 536. If its last '\n'
        // before that is at 65 499, the slice ends at 65 500, after a whole line. With no line
        // break in the slice, a high surrogate at the end is left for the next slice.
        qsizetype end = std::min(piece.size(), m_fillAt + kFillSlice);
        if (end < piece.size()) {
            // At a line break where there is one; never between the halves of a pair.
            if (const qsizetype nl = piece.lastIndexOf(u'\n', end - 1); nl >= m_fillAt) end = nl + 1;
            else if (piece.at(end - 1).isHighSurrogate()) --end;
        }
        // A piece that fits in one slice is inserted whole, without a copy.
        c.insertText(m_fillAt == 0 && end == piece.size() ? piece : piece.mid(m_fillAt, end - m_fillAt));
        m_fillAt = end;
        if (m_fillAt == piece.size()) {
            piece = QString();  // the document has it: never held twice
            ++m_fillPiece;
            m_fillAt = 0;
        }
    }
    // Pieces remain, so the timer calls again on the next turn.
    if (m_fillPiece < m_fillPieces.size()) return;
    // The timer is still active here, so StopFill does run and restores the undo setting.
    StopFill();
    doc->clearUndoRedoStacks();
    // Insertions set the modified flag; IsModified hides it during the fill, and here it is
    // cleared for good.
    doc->setModified(false);
    m_edit->moveCursor(QTextCursor::Start);
    EndLoad();
}

void DlgQuickEdit::StopFill() {
    // Does nothing unless a fill is running. The remaining pieces are dropped, so a stopped fill
    // leaves only part of the text.
    if (!Filling()) return;
    m_fillTimer->stop();
    m_fillPieces.clear();
    m_edit->document()->setUndoRedoEnabled(m_fillUndo);
}

// ---- Saving --------------------------------------------------------------------------

bool DlgQuickEdit::SaveChangesPrompt() {
    // Cancel keeps the text, No discards it, and Yes saves; a failed save counts as Cancel.
    if (!IsModified()) return true;
    const QString name = m_path.isEmpty() ? QStringLiteral("Untitled") : m_path;
    const int answer =
        MsgText(FormatStr(QStringLiteral("Save changes to %s?"), {name}), MB_YESNOCANCEL | MB_ICONEXCLAMATION, this);
    if (answer == IDCANCEL) return false;
    if (answer == IDNO) return true;
    return Save();
}

bool DlgQuickEdit::Save() {
    // No save while a read may still replace the text.
    if (m_loading) return false;
    if (m_path.isEmpty()) return SaveAs();
    bool quiet = false;
    const bool ok = WriteFile(m_path, false, &quiet);
    // m_saveRefused tells a No to one of the warnings apart from an error or a success.
    m_saveRefused = quiet;
    return ok;
}

bool DlgQuickEdit::SaveAs() {
    if (m_loading) return false;
    // A known format is kept; otherwise the default for new texts is offered.
    const int fmt = KvFile::IsKnownFmt(m_info.fmt) ? m_info.fmt : DefaultFormat(m_host.EditorOpts());
    const std::optional<iQEHost::FileChoice> choice =
        m_host.AskFile(this, true, m_path, m_path.isEmpty() ? m_folder : FolderOf(m_path), fmt);
    if (!choice) {
        m_saveRefused = false;
        return false;
    }
    if (choice->path != m_path) m_stamp = {};  // what the new name holds was never read
    m_path = choice->path;
    m_info = KvFile::WithFormat(m_info, choice->fmt);
    // The title and status show the new name before the write, and keep it if the write fails.
    UpdateTitle();
    UpdateStatus();
    bool quiet = false;
    const bool ok = WriteFile(m_path, false, &quiet);
    m_saveRefused = quiet;
    return ok;
}

bool DlgQuickEdit::WriteFile(const QString& path, bool liftReadOnly, bool* quietRefusal) {
    *quietRefusal = false;
    Executor& ex = Executor::Current();
    QString laneError;

    FileProbe probe;
    // The probe is a blocking job the window waits for; a job that cannot run is reported as an
    // error.
    if (!ex.RunAndWait(QStringLiteral("Quick Editor: look at %1").arg(path), Executor::Lane::MayHang,
                       [&probe, path] { probe = ProbeFile(path); }, &laneError)) {
        MsgText(laneError, MB_OK | MB_ICONERROR, this);
        return false;
    }
    // Another program's changes since the text was read are not overwritten unasked.
    if (probe.exists && m_stamp.valid && path == m_path && probe.stamp != m_stamp) {
        // Asked only for the path that was read, with a valid stamp that now differs. Yes
        // overwrites; No is a quiet refusal. A different path, or a file never read, skips the
        // question.
        if (MsgText(FormatStr(QStringLiteral("%s\n\nhas been changed by another program since it was opened. "
                                             "Save and overwrite those changes?"),
                              {path}),
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this) != IDYES) {
            *quietRefusal = true;
            return false;
        }
    }
    // Asked once per save; Yes lifts the read-only state for this write.
    if (probe.readOnly && !liftReadOnly) {
        if (MsgText(FormatStr(QStringLiteral("File %s is read-only.\n\nAre you sure you want to overwrite it? "), {path}),
                    MB_YESNO | MB_ICONEXCLAMATION, this) != IDYES)
            return false;
        liftReadOnly = true;
    }

    KvFile::TextInfo info = KvFile::ForSave(m_info, DefaultFormat(m_host.EditorOpts()));
    // For text read with mixed line endings: every line gets the majority ending, after a question
    // whose default is No.
    if (KvFile::NeedsLineEndQuestion(info)) {
        const QString style = info.majority == KvFile::LineEnd::LF   ? QStringLiteral("LF")
                              : info.majority == KvFile::LineEnd::CR ? QStringLiteral("CR")
                                                                     : QStringLiteral("CR LF");
        if (MsgText(FormatStr(QStringLiteral("The lines of this file end in different ways. Saving ends every line "
                                             "with %s, as most of them are now.\n\nAre you sure you want to save "
                                             "the text?"),
                              {style}),
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this) != IDYES) {
            *quietRefusal = true;
            return false;
        }
    }

    // The whole text is encoded before anything touches the file.
    // Only the copy out of the document is made here; its line breaks are put back and
    // it is encoded in the background, with the window painting meanwhile.
    QString text = m_edit->document()->toRawText();
    // text and info are captured by reference and live on this stack frame, which RunAndWait keeps
    // waiting on until the job has run.
    KvFile::Encoded enc;
    if (!ex.RunAndWait(QStringLiteral("Quick Editor: encode"), Executor::Lane::Pool,
                       [&enc, &text, &info] {
                           text.replace(QChar::ParagraphSeparator, u'\n');
                           enc = KvFile::EncodeText(text, info);
                       },
                       &laneError)) {
        MsgText(laneError, MB_OK | MB_ICONERROR, this);
        return false;
    }
    if (enc.error) {
        MsgText(SystemErrorText(enc.error), MB_OK | MB_ICONERROR, this);
        return false;
    }
    switch (KvFile::SaveLossOf(info, enc)) {
    case KvFile::SaveLoss::None: break;
    case KvFile::SaveLoss::Unmappable: {
        const int a = MsgText(QStringLiteral("The text contains characters that may be lost if saved in the current "
                                             "format. To preserve such text, reply No and then use the Save As "
                                             "command and choose a different text encoding such as Unicode or "
                                             "UTF-8.\n\nAre you sure you want to save the text as it is?"),
                              MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this);
        // No is a quiet refusal, leaving Save As to pick another encoding; Cancel is reported as
        // cancelled.
        if (a == IDNO) {
            *quietRefusal = true;
            return false;
        }
        if (a != IDYES) {
            MsgText(SystemErrorText(ECANCELED), MB_OK | MB_ICONERROR, this);
            return false;
        }
        break;
    }
    case KvFile::SaveLoss::Substituted:
        if (MsgText(QStringLiteral("Some bytes of this file could not be shown as text and appear as '.' in their "
                                   "place. Saving writes the text as it is shown, and those bytes are lost.\n\n"
                                   "Are you sure you want to save the text as it is?"),
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this) != IDYES) {
            *quietRefusal = true;
            return false;
        }
        break;
    }

    int err = 0;
    // The encoded bytes are copied by value into the write job's lambda.
    const QByteArray bytes = enc.bytes;
    const int flags = liftReadOnly ? KvFile::kWriteLiftReadOnly : 0;
    // The wait cursor covers the write and is restored before any message appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ran = ex.RunAndWait(QStringLiteral("Quick Editor: write %1").arg(path), Executor::Lane::MayHang,
                                   [&err, path, bytes, flags] { err = KvFile::WriteTextFile(path, bytes, flags); },
                                   &laneError);
    QApplication::restoreOverrideCursor();
    if (!ran) {
        MsgText(laneError, MB_OK | MB_ICONERROR, this);
        return false;
    }
    if (err) {
        MsgText(SystemErrorText(err), MB_OK | MB_ICONERROR, this);
        UpdateTitle();
        return false;
    }
    // Written: the text was saved as substituted dots, which are now what the file holds.
    info.substituted = false;
    // After the write the file holds the dots, so they are no longer a loss.
    m_info = info;
    m_edit->document()->setModified(false);
    UpdateTitle();
    UpdateActions();
    UpdateStatus();
    // Read it back: it shows what was written and the format as now detected.
    Load(path, m_info.fmt);
    // The reload started above also takes the file's new stamp, so the next save does not see this
    // write as another program's change. With the text now unmodified, the reload replaces it only
    // if what was written reads back differently.
    return true;
}

void DlgQuickEdit::New() {
    if (!SaveChangesPrompt()) return;
    // Any read still under way is dropped.
    ++m_loadSeq;
    StopFill();
    m_loading = false;
    m_edit->setReadOnly(false);
    // The folder is remembered for the next file dialog.
    if (!m_path.isEmpty()) m_folder = FolderOf(m_path);
    m_path.clear();
    m_writeProtected = false;
    m_stamp = {};
    m_info = KvFile::WithFormat(KvFile::TextInfo{}, DefaultFormat(m_host.EditorOpts()));
    m_edit->clear();
    m_edit->document()->clearUndoRedoStacks();
    m_edit->document()->setModified(false);
    UpdateTitle();
    UpdateActions();
    UpdateStatus();
}

void DlgQuickEdit::OpenFile() {
    if (!SaveChangesPrompt()) return;
    // Format 0 is passed for opening; the choice returns the format to read with.
    const std::optional<iQEHost::FileChoice> choice =
        m_host.AskFile(this, false, m_path, m_path.isEmpty() ? m_folder : FolderOf(m_path), 0);
    if (!choice) return;
    // Two windows on one file would save over each other's text.
    if (DlgQuickEdit* other = m_host.EditorOf(choice->path); other && other != this) {
        // The window that already holds the file comes to the front instead.
        other->raise();
        other->activateWindow();
        return;
    }
    // Another file: its text replaces this one's whatever it holds.
    m_edit->document()->setModified(false);
    // Clearing after the modified flag is reset makes Load see an empty document, so first is
    // true: the read always replaces the text, and a failure adds the "Cannot open" message.
    m_edit->clear();
    m_info.fmt = choice->fmt;
    Load(choice->path, choice->fmt);
}

// ---- Fonts and options ---------------------------------------------------------------

void DlgQuickEdit::ApplyFont() {
    const AppOpts2& o = m_host.EditorOpts();
    QFont font;
    if (o.IsOn(QEOpt::kFixedFontInUse)) {
        // A custom font needs its option on, a stored string and a successful parse; otherwise the
        // system font of that kind is used.
        if (o.IsOn(QEOpt::kCustomFixedFont) && !o.v.QE_FontFixed.isEmpty() && font.fromString(o.v.QE_FontFixed)) {
        } else {
            font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        }
    } else {
        if (o.IsOn(QEOpt::kCustomVarFont) && !o.v.QE_FontVar.isEmpty() && font.fromString(o.v.QE_FontVar)) {
        } else {
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        }
    }
    m_edit->SetEditFont(font);
    UpdateActions();
}

void DlgQuickEdit::ToggleFont() {
    AppOpts2& o = m_host.EditorOpts();
    // The flip is stored at once, so the choice lasts even if this text is never saved.
    o.SetBit(QEOpt::kFixedFontInUse, !o.IsOn(QEOpt::kFixedFontInUse));
    m_host.StoreEditorOpts();
    ApplyFont();
}

void DlgQuickEdit::RunOptions() {
    // Modal; the dialog edits the host's options in place.
    DlgQE_IntOpts dlg(m_host.EditorOpts(), this);
    connect(&dlg, &DlgQE_IntOpts::fontsChanged, this, [this] { m_host.EditorFontsChanged(); });
    connect(&dlg, &DlgQE_IntOpts::helpRequested, this, [this] { m_host.ShowHelp(DlgQE_IntOpts::kHelpContext); });
    dlg.exec();
    // Stored and announced once more after the dialog's done has copied its controls into the
    // options.
    m_host.StoreEditorOpts();
    m_host.EditorFontsChanged();
}

// ---- Find and replace ----------------------------------------------------------------

QESearch::Range DlgQuickEdit::Selection() const {
    const QTextCursor c = m_edit->textCursor();
    // Start and end are in document order, whichever way the selection was made.
    return {c.selectionStart(), c.selectionEnd()};
}

void DlgQuickEdit::Select(QESearch::Range r) {
    QTextCursor c(m_edit->document());
    c.setPosition(int(r.start));
    // The anchor goes at the start and the caret at the end, so a match is selected forwards.
    c.setPosition(int(r.end), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
    m_edit->ensureCursorVisible();
}

bool DlgQuickEdit::AskWrap() {
    // Only Yes continues; No and Cancel both stop.
    const bool yes = MsgText(QESearch::WrapQuestion(), MB_YESNOCANCEL | MB_ICONQUESTION, this) == IDYES;
    // The message box can leave the Find dialog behind the editor, so it is raised again.
    if (m_find && m_find->isVisible()) m_find->raise();
    return yes;
}

bool DlgQuickEdit::FindNext(const QString& text, bool matchCase, bool beep) {
    const QString doc = m_edit->document()->toRawText();
    // Each search works on a full copy of the text.
    if (doc.isEmpty() || text.isEmpty()) {
        if (beep) QApplication::beep();
        return false;
    }
    // Kept for F3 even when this search fails.
    m_findState.find = text;
    m_findState.matchCase = matchCase;
    const QESearch::Result r = QESearch::FindNext(doc, text, matchCase, Selection(), [this] { return AskWrap(); });
    if (r.outcome == QESearch::Outcome::Found) {
        m_findState.lastMatch = r.match;
        Select(r.match);
    } else if (r.outcome == QESearch::Outcome::NotFound && beep) {
        QApplication::beep();
    }
    return r.Ok();
}

bool DlgQuickEdit::ReplaceSelection(const QString& text) {
    const QESearch::Range sel = Selection();
    if (sel.start == sel.end) return false;
    const QString doc = m_edit->document()->toRawText();
    // A selection that is not the current find text, by the current case rule, is left as it is.
    if (!QESearch::SelectionMatches(doc, sel, m_findState.find, m_findState.matchCase)) return false;
    m_edit->textCursor().insertText(text);
    m_findState.replace = text;
    return true;
}

qsizetype DlgQuickEdit::ReplaceAll(const QString& find, const QString& with, bool matchCase) {
    const QString doc = m_edit->document()->toRawText();
    m_findState.find = find;
    m_findState.matchCase = matchCase;
    m_findState.replace = with;
    const QESearch::Plan plan =
        QESearch::PlanReplaceAll(doc, find, matchCase, Selection(), [this] { return AskWrap(); });
    if (plan.matches.empty()) return 0;
    // One edit, undone as one step; from the back so that offsets stay right.
    QTextCursor c(m_edit->document());
    c.beginEditBlock();
    // Example: matches at 2..5 and 10..13 replaced by "x". 10..13 goes first, so 2..5 still points
    // at the same text.
    for (auto it = plan.matches.rbegin(); it != plan.matches.rend(); ++it) {
        c.setPosition(int(it->start));
        c.setPosition(int(it->end), QTextCursor::KeepAnchor);
        c.insertText(with);
    }
    c.endEditBlock();
    const qsizetype caret = QESearch::CaretAfterPlan(plan, with.size());
    Select({caret, caret});
    return qsizetype(plan.matches.size());
}

void DlgQuickEdit::OnReplaceNext(bool all) {
    if (m_findState.find.isEmpty()) {
        Execute(QECmd::Find);
        return;
    }
    if (all) {
        if (ReplaceAll(m_findState.find, m_findState.replace, m_findState.matchCase) == 0) QApplication::beep();
        return;
    }
    // Replaces only when the selection matches, then always moves on to the next match, so
    // repeated F7 walks through and replaces.
    ReplaceSelection(m_findState.replace);
    FindNext(m_findState.find, m_findState.matchCase);
}

void DlgQuickEdit::SetAutoFind(const QString& text, qsizetype index, bool matchCase) {
    // Empty text is ignored; a new call replaces a pending one.
    if (text.isEmpty()) return;
    m_autoFind = AutoFind{text, index, matchCase};
    // During a load the search waits for EndLoad.
    if (!m_loading) ApplyAutoFind();
}

void DlgQuickEdit::ApplyAutoFind() {
    if (!m_autoFind || m_loading) return;
    const AutoFind a = *m_autoFind;
    // Cleared before searching, so it runs only once even when nothing is found.
    m_autoFind.reset();
    m_findState.find = a.text;
    m_findState.matchCase = a.matchCase;
    const QESearch::Result r = QESearch::FindOccurrence(m_edit->document()->toRawText(), a.text, a.matchCase, a.index);
    if (r.outcome != QESearch::Outcome::Found) return;
    m_findState.lastMatch = r.match;
    Select(r.match);
}

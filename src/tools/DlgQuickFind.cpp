/*
 * Runs a Quick Find (text in files) or Find Files search and shows its results as a list of
 * mark-up items. The constructor builds the controls and a QuickFind::Search whose sink callbacks
 * (started, items, progress, finished) feed the list; each callback checks a guarded pointer
 * first, because the search can outlive the window. m_items is kept parallel to the list, index
 * for index, so list commands, stepping and the report can read the item behind a row. StartSearch
 * copies the box into m_params, stores the options and starts the search. OnFinished takes only
 * the first finish after a start, and the parameter commands act only while no search runs. Export
 * encodes the report on the GUI thread and writes it through the Executor.
 */
#include "tools/DlgQuickFind.h"

#include "app/AppOpts.h"
#include "corelib/DrawHTML.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/TextFile.h"
#include "nav/DlgCombo.h"
#include "nav/HistComboBox.h"
#include "tools/CHTMLListCtrl.h"
#include "tools/CStaticHtml.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The file and folder popups list at most this many names, then "etc.": with 12 names, 10 are
// shown plus "etc.".
constexpr int kMaxNamesShown = 10;
// Link text in an item's context menu is cut to this many characters.
constexpr int kMaxLinkText = 260;

// Ties a mask command to the texts and the history key of its DlgCombo prompt.
struct MaskPrompt {
    int id;
    const char* prompt;
    const char* note;
    const char* history;
};

// One entry per mask command; PromptMask looks entries up by id and returns without prompting for
// an id that has none. OnCommand maps the summary-link ids onto these ids first.
const MaskPrompt kMaskPrompts[] = {
    {DlgQuickFind::kCmdInclFiles, "Search in files:", "Note: Empty box means \"Search in ALL files\".",
     "QuickFindInclMRU"},
    {DlgQuickFind::kCmdExclFiles, "Exclude files:", "Note: Empty box means \"Exclude NO files\".", "QuickFindExclMRU"},
    {DlgQuickFind::kCmdInclDirs, "Search in subfolders:", "Note: Empty box means \"Search in ALL subfolders\".",
     "QuickFindInclSubfoldersMRU"},
    {DlgQuickFind::kCmdExclDirs, "Exclude subfolders:", "Note: Empty box means \"Exclude NO subfolders\".",
     "QuickFindExclSubfoldersMRU"},
};

// The report as written: UTF-16 little-endian with its byte-order mark, lines ending in
// CR LF whatever the text used.
QByteArray ReportBytes(const QString& text) {
    // Existing CR LF pairs are collapsed to LF, so every line end reaches the encoder in the same
    // form.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return KvFile::EncodeText(lines, KvFile::WithFormat(KvFile::TextInfo{}, KvFile::kFmtUnicode)).bytes;
}

}  // namespace

// m_run defaults to a plain modal exec of the prompt; SetModalRunner replaces it.
DlgQuickFind::DlgQuickFind(const QuickFind::Params& params, AppOpts& opts, Executor& executor,
                           QByteArray* placement, Hooks hooks, RegStore* store)
    : CResizingDialog(kResizeBoth, placement, nullptr), m_params(params), m_opts(opts), m_executor(executor), m_store(store),
      m_hooks(std::move(hooks)), m_run([](QDialog& d) { return d.exec(); }) {
    // The window deletes itself when closed, while the search's callbacks may still come later;
    // that is why they go through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(GetMode() == Mode::QuickFind ? QStringLiteral("Quick Find") : QStringLiteral("Find Files"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    setSizeGripEnabled(true);
    // The controls must exist before the sink callbacks, UpdateSummary or SetIdle touch m_summary,
    // m_status, m_options or m_export.
    BuildControls();

    // Each callback tests this guarded pointer and does nothing once the window is gone.
    QPointer<DlgQuickFind> self(this);
    QuickFind::Search::Sink sink;
    sink.started = [self] {
        if (self) self->OnStarted();
    };
    sink.items = [self](std::vector<QuickFind::Item>&& items) {
        if (self) self->OnItems(std::move(items));
    };
    // Progress is shown only while m_running, so a path that arrives late cannot overwrite the
    // final status line.
    sink.progress = [self](const QString& path) {
        if (self && self->m_running) self->m_status->setText(html::EscapeHTML(path));
    };
    sink.finished = [self](const QuickFind::Counts& counts) {
        if (self) self->OnFinished(counts);
    };
    // The search is created only after its sink is complete, because the sink is moved into it.
    m_search = std::make_unique<QuickFind::Search>(executor, std::move(sink));
    // The summary shows the starting parameters, and Options and Export start enabled.
    UpdateSummary();
    SetIdle(true);
}

DlgQuickFind::~DlgQuickFind() {
    // The search is told to stop and left to end on its own: a call stuck in a dead
    // mount must not hold the window.
    if (m_search) m_search->Stop();
    // If a search was still running, the host is told it stopped, so its running state is not left
    // on.
    if (m_running && m_hooks.running) m_hooks.running(false);
}

void DlgQuickFind::BuildControls() {
    // The mode picks the label, the box's history key, the box's first text and whether Match case
    // is visible.
    const bool quickFind = GetMode() == Mode::QuickFind;
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* label = new QLabel(quickFind ? QStringLiteral("Find &text:") : QStringLiteral("Find &files:"), this);
    m_findBox = new CHistComboBox(this, m_store);
    m_findBox->setObjectName(quickFind ? QStringLiteral("1424") : QStringLiteral("1489"));
    m_findBox->Init(quickFind ? QStringLiteral("QFFindTextMRU") : QStringLiteral("FindFilesMRU"),
                    CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
    // In Find Files the box holds the include mask instead of a find text.
    m_findBox->setEditText(quickFind ? m_params.findText : m_params.inclFiles);
    m_findBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_findBox->setMinimumWidth(240);
    label->setBuddy(m_findBox);
    // Enter starts a search only when none runs; a running search is stopped only through the
    // Start button.
    connect(m_findBox, &CHistComboBox::enterPressed, this, [this] {
        if (!m_running) StartSearch();
    });
    top->addWidget(label);
    top->addWidget(m_findBox, 1);
    m_matchCase = new QCheckBox(QStringLiteral("&Match case"), this);
    m_matchCase->setChecked(m_params.matchCase);
    // Match case is created in both modes and only hidden in Find Files, so m_matchCase is never
    // null.
    m_matchCase->setVisible(quickFind);
    top->addWidget(m_matchCase);
    m_options = new QPushButton(QStringLiteral("&Options..."), this);
    // Options, Help and Export are not auto-default, so Enter goes to Start, the default button.
    m_options->setAutoDefault(false);
    connect(m_options, &QPushButton::clicked, this, [this] { OnCommand(kCmdOptions); });
    top->addWidget(m_options);
    layout->addLayout(top);

    // The summary and status lines wrap to the window: their one-line width (a long
    // path, a long selection) must not become the window's least width.
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Height-for-width lets the wrapped text grow taller as the window narrows.
    wraps.setHeightForWidth(true);
    // A summary link with number n sends kCmdSummary + n, which is how the Link commands arrive.
    m_summary = new CStaticHtml(kCmdSummary, this);
    m_summary->setSizePolicy(wraps);
    connect(m_summary, &CStaticHtml::command, this, &DlgQuickFind::OnCommand);
    layout->addWidget(m_summary);

    m_list = new CHTMLListCtrl(kCmdList, this);
    m_list->SetStyle(CHTMLListCtrl::kStyleSeparators);
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Sunken);
    m_list->setMinimumHeight(160);
    connect(m_list, &CHTMLListCtrl::command, this, &DlgQuickFind::RunItemCommand);
    // A right click on a row opens that item's menu; a click outside the rows (index -1) is
    // ignored.
    connect(m_list, &CHTMLListCtrl::notify, this, [this](int code, int index, void*) {
        if (code == CHTMLListCtrl::kNotifyRButtonUp && index >= 0) ItemMenu(index);
    });
    layout->addWidget(m_list, 1);

    // Status-line links send kCmdNextMatch + n: the next match, the skipped menu and the next
    // skipped file.
    m_status = new CStaticHtml(kCmdNextMatch, this);
    m_status->setSizePolicy(wraps);
    m_status->SetNotify(true);
    connect(m_status, &CStaticHtml::command, this, &DlgQuickFind::OnCommand);
    layout->addWidget(m_status);

    auto* bottom = new QHBoxLayout;
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    m_help->setAutoDefault(false);
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (m_hooks.help) m_hooks.help(HelpContext());
    });
    bottom->addWidget(m_help);
    bottom->addStretch(1);
    m_export = new QPushButton(QStringLiteral("&Export..."), this);
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, [this] { OnCommand(kCmdExport); });
    bottom->addWidget(m_export);
    m_start = new QPushButton(QStringLiteral("&Start search"), this);
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] { OnCommand(kCmdStart); });
    bottom->addWidget(m_start);
    layout->addLayout(bottom);

    // Ctrl+Shift+C copies the report; CopyReport ignores it while a search runs or when there are
    // no results.
    auto* copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    connect(copy, &QShortcut::activated, this, &DlgQuickFind::CopyReport);
    m_findBox->setFocus();
}

bool DlgQuickFind::IsRunning() const { return m_running; }

// The stored bit means hide, so skipped files show while the bit is off.
bool DlgQuickFind::ShowSkipped() const { return !m_opts.opts4.IsOn(AppOpts4::kQuickFindHideSkipped); }

void DlgQuickFind::OnCommand(int id) {
    // Ctrl held when the command arrives makes the Next links step backwards; the global key state
    // at that moment decides.
    const bool backwards = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    switch (id) {
    case kCmdStart:
        // While running, Start acts as Stop. m_running stays true until the search reports its
        // finish, and OnFinished then resets the button and the idle state.
        if (m_running) {
            m_search->Stop();
            m_start->setText(QStringLiteral("Search again"));
        } else {
            StartSearch();
        }
        return;
    // Commands that only read the current item, step through the list or show a name popup also
    // work during a search.
    case kCmdList:
    case kCmdOpenAt:
        RunItemCommand(id);
        return;
    case kCmdNextMatch:
        Step(false, backwards);
        return;
    case kCmdNextSkipped:
        Step(true, backwards);
        return;
    case kCmdFilesPopup:
        NamesMenu(m_params.files);
        return;
    case kCmdFoldersPopup:
        NamesMenu(m_params.folders);
        return;
    default:
        break;
    }
    // Everything below changes the search's parameters or reads its results.
    if (m_running) return;
    switch (id) {
    case kCmdOptions: OptionsMenu(); break;
    case kCmdExport: Export(); break;
    // The menu entry and the summary link both open the same prompt.
    case kCmdInclFiles:
    case kCmdInclFilesLink: PromptMask(kCmdInclFiles); break;
    case kCmdExclFiles:
    case kCmdExclFilesLink: PromptMask(kCmdExclFiles); break;
    case kCmdInclDirs:
    case kCmdInclDirsLink: PromptMask(kCmdInclDirs); break;
    case kCmdExclDirs:
    case kCmdExclDirsLink: PromptMask(kCmdExclDirs); break;
    case kCmdLimit:
    case kCmdLimitLink: PromptLimit(); break;
    case kCmdShowSkipped: ToggleSkipped(); break;
    case kCmdSkippedMenu: SkippedMenu(); break;
    default: break;
    }
}

// ---- searching ----------------------------------------------------------------------

void DlgQuickFind::StartSearch() {
    // Quick Find needs a find text; an empty box shows an error and leaves m_params unchanged.
    if (GetMode() == Mode::QuickFind) {
        const QString text = m_findBox->Text();
        if (text.isEmpty()) {
            MsgText(QStringLiteral("Please enter the text to search for in the files."), MB_OK | MB_ICONERROR, this);
            m_findBox->setFocus();
            return;
        }
        m_findBox->UpdateAndStore();
        m_params.findText = text;
        m_params.matchCase = m_matchCase->isChecked();
    } else {
        m_params.inclFiles = m_findBox->Text();
        m_findBox->UpdateAndStore();
    }
    // The options are stored at start, so they are kept even if the window closes mid-search.
    StoreOptions();
    UpdateSummary();
    // A snapshot for open-at: editing the box or Match case later does not change what the editor
    // looks for in this search's results.
    m_searchedText = m_params.findText;
    m_searchedMatchCase = m_params.matchCase;
    m_running = true;
    // Cleared so the coming finish of this search is accepted by OnFinished.
    m_ended = false;
    SetIdle(false);
    m_start->setText(QStringLiteral("Stop search"));
    if (m_hooks.running) m_hooks.running(true);
    // Started last: every flag and control is set before any callback can arrive.
    m_search->Start(m_params);
}

// Writes the parameters into the fields of the current mode; Find Files has no find text or match
// case to keep. The store is written only when the options are loaded.
void DlgQuickFind::StoreOptions() {
    AppOpts::Values& v = m_opts.v;
    if (GetMode() == Mode::QuickFind) {
        m_opts.opts4.SetBit(AppOpts4::kQuickFindMatchCase, m_params.matchCase);
        v.QFFindText = m_params.findText;
        v.QFInclMask = m_params.inclFiles;
        v.QFExclMask = m_params.exclFiles;
        v.QFInclSubfolders = m_params.inclDirs;
        v.QFExclSubfolders = m_params.exclDirs;
        v.QFLimitResults = m_params.limit;
    } else {
        v.FindFilesInclMask = m_params.inclFiles;
        v.FindFilesExclMask = m_params.exclFiles;
        v.FindFilesInclSubfolders = m_params.inclDirs;
        v.FindFilesExclSubfolders = m_params.exclDirs;
        v.FindFilesLimitResults = m_params.limit;
    }
    if (m_opts.IsLoaded()) m_opts.Store();
}

void DlgQuickFind::OnStarted() {
    // The list, m_items and the counts are cleared together, which keeps m_items parallel to the
    // list.
    m_list->DeleteAllItems();
    m_items.clear();
    m_counts = {};
    m_status->setText(QString());
}

void DlgQuickFind::OnItems(std::vector<QuickFind::Item>&& items) {
    const bool showSkipped = ShowSkipped();
    m_items.reserve(m_items.size() + items.size());
    for (QuickFind::Item& item : items) {
        // Skipped items are inserted hidden rather than left out, so list row i is always
        // m_items[i] and ToggleSkipped can show them later.
        const bool visible = item.kind == QuickFind::kFound || showSkipped;
        m_list->InsertItem(item.markup, 0, visible);
        m_items.push_back(std::move(item));
        // The first item the user can see becomes the selection; a hidden one never does.
        if (visible && m_list->GetCurrentItem() < 0) m_list->SelectItem(int(m_items.size()) - 1);
    }
}

void DlgQuickFind::OnFinished(const QuickFind::Counts& counts) {
    // Only the first finish after a start is taken; a repeated one changes nothing.
    if (m_ended) return;
    m_ended = true;
    m_counts = counts;
    m_running = false;
    m_start->setText(QStringLiteral("Search again"));
    UpdateStatus();
    m_list->Relayout();
    SetIdle(true);
    if (m_hooks.running) m_hooks.running(false);
    Q_EMIT searchFinished();
}

// Export also stays disabled while an earlier export is still writing.
void DlgQuickFind::SetIdle(bool idle) {
    m_options->setEnabled(idle);
    m_export->setEnabled(idle && !m_exporting);
}

void DlgQuickFind::UpdateSummary() { m_summary->setText(QuickFind::SummaryLine(m_params)); }

void DlgQuickFind::UpdateStatus() {
    // Until a search ends, the status line keeps the progress paths instead of counts.
    if (!m_ended) return;
    m_status->setText(QuickFind::StatusLine(GetMode(), m_counts, ShowSkipped()));
}

void DlgQuickFind::done(int result) {
    // A running search is stopped and the host told before the dialog closes; clearing m_running
    // keeps the destructor from telling it twice.
    if (m_running) {
        m_search->Stop();
        m_running = false;
        if (m_hooks.running) m_hooks.running(false);
    }
    CResizingDialog::done(result);
}

// ---- results ------------------------------------------------------------------------

int DlgQuickFind::StepIndex(int count, int current, bool backwards, const std::function<bool(int)>& wanted) {
    // With fewer than two items there is no other item to move to, even with nothing selected.
    if (count < 2) return -1;
    const int step = backwards ? -1 : 1;
    // With nothing selected the walk starts at the first item (the last, backwards).
    int i = current >= 0 ? current : (backwards ? count : -1);
    for (int n = 0; n < count; ++n) {
        // The double modulo keeps i in range when stepping back from 0: count 5 gives
        // ((0-1)%5+5)%5 = 4.
        i = ((i + step) % count + count) % count;
        // Example: count 5, current 3, forward tries 4, 0, 1, 2 and then reaches 3 again, giving
        // -1.
        if (i == current) return -1;
        if (wanted(i)) return i;
    }
    return -1;
}

void DlgQuickFind::Step(bool skipped, bool backwards) {
    const int to = StepIndex(int(m_items.size()), m_list->GetCurrentItem(), backwards, [this, skipped](int i) {
        // Only what the list shows can be selected.
        return IsSkipped(i) == skipped && m_list->Item(i).visible;
    });
    if (to >= 0) m_list->SelectItem(to);
}

void DlgQuickFind::RunItemCommand(int id) {
    const int index = m_list->GetCurrentItem();
    // Nothing may be selected (-1), and any row index is checked against m_items before use.
    if (index < 0 || index >= int(m_items.size())) return;
    const QuickFind::Item& item = m_items[size_t(index)];
    if (id == kCmdList) {
        if (m_hooks.navigate) m_hooks.navigate(item.path);
    } else if (id == kCmdOpenAt && item.kind == QuickFind::kFound && GetMode() == Mode::QuickFind) {
        if (m_hooks.openAt) m_hooks.openAt(item.path, m_searchedText, qsizetype(item.occurrence), m_searchedMatchCase);
    }
}

void DlgQuickFind::ItemMenu(int index) {
    // In an item's mark-up, link 0 navigates to the file and link 1 opens it in the Quick Editor
    // at the match.
    const html::Doc doc = html::Parse(m_list->Item(index).text);
    // One entry per kind of link, in the order the item writes them.
    std::vector<html::Run> links;
    // Only the first run of each link kind is kept, so each kind gives one menu entry.
    for (const html::Run& r : doc.runs)
        if (r.link == 0 || r.link == 1)
            if (std::none_of(links.begin(), links.end(), [&](const html::Run& l) { return l.link == r.link; }))
                links.push_back(r);
    QMenu menu(this);
    for (const html::Run& r : links) {
        const QString text = html::LinkText(doc, r.linkSeq).left(kMaxLinkText);
        const QString format = r.link == 0 ? QStringLiteral("Navigate to '%1'")
                                           : QStringLiteral("Open with Quick Editor and go to '%1'");
        QAction* a = menu.addAction(format.arg(text));
        a->setData(r.link == 0 ? int(kCmdList) : int(kCmdOpenAt));
    }
    menu.addSeparator();
    QAction* copy = menu.addAction(QStringLiteral("&Copy the report"));
    // Copy is recognised by pointer; its data is not a command.
    copy->setData(0);
    QAction* chosen = RunMenu(menu);
    if (!chosen) return;
    if (chosen == copy)
        CopyReport();
    else
        RunItemCommand(chosen->data().toInt());
}

// ---- options ------------------------------------------------------------------------

QAction* DlgQuickFind::RunMenu(QMenu& menu) { return m_menu ? m_menu(menu) : menu.exec(QCursor::pos()); }

void DlgQuickFind::OptionsMenu() {
    QMenu menu(this);
    const auto add = [&menu](const QString& text, int id) {
        QAction* a = menu.addAction(text);
        a->setData(id);
        return a;
    };
    // Find Files has no Include files entry because its find box is the include mask.
    if (GetMode() == Mode::QuickFind) add(QStringLiteral("&Include files..."), kCmdInclFiles);
    add(QStringLiteral("&Exclude files..."), kCmdExclFiles);
    add(QStringLiteral("&Include subfolders..."), kCmdInclDirs);
    add(QStringLiteral("&Exclude subfolders..."), kCmdExclDirs);
    add(QStringLiteral("&Limit the number of results..."), kCmdLimit);
    QAction* skipped = add(QStringLiteral("Show s&kipped files"), kCmdShowSkipped);
    skipped->setCheckable(true);
    skipped->setChecked(ShowSkipped());
    // The chosen id goes back through OnCommand; this menu runs only while idle, so the parameter
    // commands act.
    if (QAction* chosen = RunMenu(menu)) OnCommand(chosen->data().toInt());
}

void DlgQuickFind::SkippedMenu() {
    QMenu menu(this);
    QAction* skipped = menu.addAction(QStringLiteral("Show s&kipped files"));
    skipped->setCheckable(true);
    skipped->setChecked(ShowSkipped());
    if (RunMenu(menu) == skipped) ToggleSkipped();
}

void DlgQuickFind::NamesMenu(const QStringList& names) {
    // An empty list shows no menu at all.
    if (names.isEmpty()) return;
    QMenu menu(this);
    for (const QString& n : names.mid(0, kMaxNamesShown)) menu.addAction(n);
    if (names.size() > kMaxNamesShown) menu.addAction(QStringLiteral("etc."));
    RunMenu(menu);  // for information only
}

void DlgQuickFind::PromptMask(int id) {
    const auto it = std::find_if(std::begin(kMaskPrompts), std::end(kMaskPrompts),
                                 [id](const MaskPrompt& p) { return p.id == id; });
    if (it == std::end(kMaskPrompts)) return;
    // The last branch is reached only by kCmdExclDirs, because ids without an entry returned
    // above.
    QString* field = id == kCmdInclFiles   ? &m_params.inclFiles
                     : id == kCmdExclFiles ? &m_params.exclFiles
                     : id == kCmdInclDirs  ? &m_params.inclDirs
                                           : &m_params.exclDirs;
    DlgCombo dlg({QStringLiteral("Quick Find"), QString::fromUtf8(it->prompt), QString::fromUtf8(it->note),
                  QString::fromUtf8(it->history)},
                 *field, this, m_store);
    connect(&dlg, &DlgCombo::helpRequested, this, [this] {
        if (m_hooks.help) m_hooks.help(HelpContext());
    });
    // Cancel leaves the field as it was.
    if (m_run(dlg) != QDialog::Accepted) return;
    *field = dlg.Text();
    // In Find Files the box is the include mask.
    if (id == kCmdInclFiles && GetMode() == Mode::FindFiles) m_findBox->setEditText(*field);
    UpdateSummary();
}

void DlgQuickFind::PromptLimit() {
    // The loop keeps the rejected text, so the user edits it rather than retyping it.
    QString text = QString::number(m_params.limit);
    for (;;) {
        DlgCombo dlg({QStringLiteral("Quick Find"), QStringLiteral("Limit the number of results to:"), QString(),
                      QStringLiteral("QuickFindLimitResultsMRU")},
                     text, this, m_store);
        connect(&dlg, &DlgCombo::helpRequested, this, [this] {
            if (m_hooks.help) m_hooks.help(HelpContext());
        });
        if (m_run(dlg) != QDialog::Accepted) return;
        text = dlg.Text();
        quint32 limit = 0;
        // ParseLimit decides what is valid; only a parsed value reaches m_params.
        if (QuickFind::ParseLimit(text, &limit)) {
            m_params.limit = limit;
            UpdateSummary();
            return;
        }
        // OK on the error message prompts again; Cancel leaves the limit as it was.
        if (MsgText(QStringLiteral("Invalid entry: '%1'. Please enter a number between 1 and 1000000").arg(text),
                    MB_OKCANCEL | MB_ICONERROR, this) != IDOK)
            return;
    }
}

void DlgQuickFind::ToggleSkipped() {
    // Flips the stored option and then shows or hides only the skipped rows; found rows are not
    // touched.
    const bool show = !ShowSkipped();
    m_opts.opts4.SetBit(AppOpts4::kQuickFindHideSkipped, !show);
    if (m_opts.IsLoaded()) m_opts.Store();
    m_list->Walk([this, show](HTMLLIST_ITEM& item) {
        if (IsSkipped(item.id)) item.visible = show;
        return true;
    });
    // The selection never stays on an item the list no longer shows.
    const int current = m_list->GetCurrentItem();
    // A selection on a row that is now hidden moves forward to the next visible row; if there is
    // none it stays.
    if (current >= 0 && !m_list->Item(current).visible) {
        const int to = StepIndex(int(m_items.size()), current, false, [this](int i) { return m_list->Item(i).visible; });
        if (to >= 0) m_list->SelectItem(to);
    }
    // The status line's wording depends on ShowSkipped.
    UpdateStatus();
}

// ---- report -------------------------------------------------------------------------

QString DlgQuickFind::Report() const {
    // The report holds only the items the list shows, with the summary and status lines as they
    // are now.
    std::vector<const QuickFind::Item*> written;
    const bool showSkipped = ShowSkipped();
    for (const QuickFind::Item& item : m_items)
        if (item.kind == QuickFind::kFound || showSkipped) written.push_back(&item);
    return QuickFind::ReportText(m_params, m_summary->text(), written, m_status->text());
}

void DlgQuickFind::CopyReport() {
    if (m_running || m_items.empty()) return;
    QGuiApplication::clipboard()->setText(Report());
}

void DlgQuickFind::Export() {
    if (m_items.empty()) {
        MsgText(QStringLiteral("There are no results to export!"), MB_OK | MB_ICONINFORMATION, this);
        return;
    }
    QString path;
    // The test seam, when set, supplies the path in place of the file dialog.
    if (m_askExport) {
        path = m_askExport(this);
    } else {
        QFileDialog dlg(this, QStringLiteral("Export the report to:"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilter(QStringLiteral("Text files (*.txt)"));
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().first();
    }
    // An empty path means the user cancelled, so nothing is written.
    if (path.isEmpty()) return;
    ExportTo(path);
}

void DlgQuickFind::ExportTo(const QString& path) {
    // The report is encoded here on the GUI thread; the task gets its own captured path and bytes.
    const QByteArray bytes = ReportBytes(Report());
    // Export stays disabled until the write finishes.
    m_exporting = true;
    SetIdle(!m_running);
    QPointer<DlgQuickFind> self(this);
    // Runs after the write with its error code, 0 meaning success; it does nothing if the window
    // is gone.
    const auto finish = [self, path](int err) {
        if (!self) return;
        self->m_exporting = false;
        self->SetIdle(!self->m_running);
        if (err != 0)
            MsgText(QStringLiteral("Cannot export the results.\n\n") + SystemErrorText(err),
                    MB_OK | MB_ICONEXCLAMATION, self);
        Q_EMIT self->exported(path, err == 0);
    };
    // The write goes to the MayHang lane, so a stalled disk blocks neither the GUI nor other work.
    const Executor::Handle h = m_executor.Run(
        QStringLiteral("Export the search report"), Executor::Lane::MayHang,
        [path, bytes](const Executor::Task&) { return KvFile::WriteTextFile(path, bytes); }, this, finish);
    // When the task could not start, the state is undone and the failure reported at once, as
    // finish would do.
    if (!h) {
        m_exporting = false;
        SetIdle(!m_running);
        MsgText(QStringLiteral("Cannot export the results.\n\n") + h.Error(), MB_OK | MB_ICONEXCLAMATION, this);
        Q_EMIT exported(path, false);
    }
}

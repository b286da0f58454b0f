/*
 * Implements the bottom bar: a command prompt, made of an editable history combo with run and
 * clear buttons, followed by indicator panes. The frame reaches the prompt through the handlers
 * registered in the constructor and through the prompt target. Activation follows the keyboard:
 * SetActive shows the bar if the user has not, notes where the focus was and gives it back on
 * leaving. Execute runs the typed line through the user's shell in the active panel's folder, with
 * /bin/sh as a retry, and records it in the history. The panes are made from option bits and
 * refreshed by a one-second timer, the frame's indicatorsStale signal and the two probes.
 */
#include "frame/CmdStatBar.h"

#include "corelib/FileClipboard.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/ResStr.h"
#include "corelib/RunFile.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "frame/PromptCompleter.h"
#include "frame/PromptText.h"
#include "nav/HistComboBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <cerrno>

namespace {

// A typed command is never cut, however long; a history entry neither.
constexpr int kMaxCommandLength = 1 << 24;

// Falls back to the text when the theme has no icon. NoFocus keeps a click on the button from
// taking the keyboard away from the edit field.
QToolButton* MakeButton(QWidget* parent, const char* themeIcon, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIcon));
    if (icon.isNull())
        b->setText(text);
    else
        b->setIcon(icon);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// The combo has to exist before the end of the constructor, where its edit field gets the event
// filter and the completer; the probes and the timer are children of the bar.
CmdStatBar::CmdStatBar(CMainFrame* frame, RegStore* store, FreeSpaceProbe::Reader freeSpace)
    : QStatusBar(frame),
      m_frame(frame),
      m_free(new FreeSpaceProbe(std::move(freeSpace), this)),
      m_system(new SystemProbe(this)),
      m_tick(new QTimer(this)) {
    setObjectName(QStringLiteral("CmdStatBar"));
    m_prompt = new QWidget(this);
    auto* row = new QHBoxLayout(m_prompt);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    m_combo = new CHistComboBox(m_prompt, store);
    m_combo->setObjectName(QStringLiteral("PromptCombo"));
    m_combo->setEditable(true);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The combo keeps room for at least 10 characters however narrow the bar gets.
    m_combo->setMinimumContentsLength(10);
    m_combo->lineEdit()->setMaxLength(kMaxCommandLength);
    // The prompt takes the keyboard when clicked or switched to, never as the window's
    // first focus: that belongs to the panels.
    m_combo->setFocusPolicy(Qt::ClickFocus);
    m_combo->lineEdit()->setFocusPolicy(Qt::ClickFocus);
    m_combo->Init(QStringLiteral("RunMRU"), CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
    // The prompt starts empty; the newest command is one Down key away.
    m_combo->setEditText(QString());
    row->addWidget(m_combo, 1);
    QToolButton* run = MakeButton(m_prompt, "system-run", QStringLiteral("Execute"), QStringLiteral("Execute"));
    QToolButton* clear = MakeButton(m_prompt, "edit-clear", QStringLiteral("Clear"), QStringLiteral("Clear"));
    run->setObjectName(QStringLiteral("PromptExecute"));
    clear->setObjectName(QStringLiteral("PromptClear"));
    row->addWidget(run);
    row->addWidget(clear);
    addWidget(m_prompt, 1);
    // The buttons go through ExecuteCommand like keys, so the frame's policy gate applies to them
    // too.
    connect(run, &QToolButton::clicked, this, [this] { m_frame->ExecuteCommand(Cmd::PromptExecute); });
    connect(clear, &QToolButton::clicked, this, [this] { m_frame->ExecuteCommand(Cmd::PromptClear); });

    // The frame hands the prompt's commands here also while the prompt is not active
    // (Shift+Esc, Ctrl+Del, Alt+Del of the main key table, the buttons).
    for (int id : {int(Cmd::PromptSwitchTo), int(Cmd::PromptExecute), int(Cmd::PromptClear),
                   int(Cmd::PromptUndoInsert), int(Cmd::PromptDeleteWord)})
        m_frame->SetHandler(id, [this, id] { OnCommand(id); });
    // Toggles the user's own choice; the update handler reports it as the check mark of the
    // command's menu item or button.
    m_frame->SetHandler(Cmd::StatusBarShow, [this] { SetUserShown(!m_userShown); });
    m_frame->SetUpdateHandler(Cmd::StatusBarShow, [this](CmdUI& ui) { ui.checked = m_userShown; });
    m_frame->SetPromptTarget(this);
    // Focus changes are followed so that a click into the prompt activates it and a click
    // elsewhere in the window leaves it.
    connect(qApp, &QApplication::focusChanged, this, &CmdStatBar::OnFocusChanged);

    // The clock panes tick even when nothing else happens.
    m_tick->setInterval(1000);
    // Each tick refreshes every pane; RefreshIndicators returns at once when there are none.
    connect(m_tick, &QTimer::timeout, this, &CmdStatBar::RefreshIndicators);
    m_tick->start();
    connect(m_frame, &CMainFrame::indicatorsStale, this, &CmdStatBar::RefreshIndicators);
    connect(m_free, &FreeSpaceProbe::changed, this, &CmdStatBar::RefreshIndicators);
    connect(m_system, &SystemProbe::changed, this, &CmdStatBar::RefreshIndicators);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CmdStatBar::ShowContextMenu);
    // The filter turns file drops on the edit field into inserted names.
    Edit()->installEventFilter(this);
    // The completer asks the frame for the active folder each time it needs it, so it follows
    // panel switches.
    m_completer = new PromptCompleter(Edit(), [this] { return m_frame->Facts().activeFolder; }, this);
}

bool CmdStatBar::eventFilter(QObject* watched, QEvent* event) {
    // Returning false for a drag without files lets the edit field handle a text drop itself.
    if (watched != Edit()) return QStatusBar::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            // Files only; dragged text is the edit field's own business.
            if (ReadFileClipboard(*e->mimeData()).paths.isEmpty()) return false;
            // The caret shows where the names go.
            Edit()->setCursorPosition(Edit()->cursorPositionAt(e->position().toPoint()));
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QList<QByteArray> paths = ReadFileClipboard(*e->mimeData()).paths;
            if (paths.isEmpty()) return false;
            // Shift asks for paths; a file from another folder comes as its path anyway.
            const bool asPath = e->modifiers() & Qt::ShiftModifier;
            const QStringList words = DroppedWords(paths, QFile::encodeName(m_frame->Facts().activeFolder), asPath);
            // The names go in at the drop point, not at the end of the text.
            const TextAndCaret r = InsertWordsAt(Text(), Edit()->cursorPositionAt(e->position().toPoint()), words);
            // The text as it was before the drop, so UndoInsert brings it back.
            m_undoText = Text();
            if (isHidden()) show();
            m_combo->setEditText(r.text);
            Edit()->setCursorPosition(r.caret);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        default:
            return QStatusBar::eventFilter(watched, event);
    }
}

CmdStatBar::~CmdStatBar() {
    // Deleting the prompt's widgets moves the focus; that is no longer our business.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QLineEdit* CmdStatBar::Edit() const { return m_combo->lineEdit(); }
QString CmdStatBar::Text() const { return m_combo->currentText(); }
bool CmdStatBar::HasText() const { return !Text().isEmpty(); }

// The caret goes to the end of the new text.
void CmdStatBar::SetText(const QString& text) {
    m_combo->setEditText(text);
    Edit()->setCursorPosition(int(text.size()));
}

// An empty list changes neither the text nor the undo text. Each item is quoted for the shell and
// appended after what is already typed.
void CmdStatBar::InsertItems(const QStringList& namesOrPaths) {
    if (namesOrPaths.isEmpty()) return;
    if (isHidden()) show();
    QStringList words;
    for (const QString& item : namesOrPaths) words << QuoteForShell(item);
    const QString before = Text();
    m_undoText = before;
    SetText(AppendWords(before, words));
}

void CmdStatBar::Clear() {
    m_undoText = Text();
    SetText(QString());
}

// A swap: a second UndoInsert right after the first brings back the text the first one replaced.
void CmdStatBar::UndoInsert() {
    const QString now = Text();
    SetText(m_undoText);
    m_undoText = now;
}

// Deletes the selection, or else the word before the caret, as DeleteWordBefore works it out; it
// does not touch the undo text.
void CmdStatBar::DeleteWord() {
    QLineEdit* e = Edit();
    const TextAndCaret r = DeleteWordBefore(e->text(), e->cursorPosition(), e->selectionStart(),
                                            int(e->selectedText().size()));
    e->setText(r.text);
    e->setCursorPosition(r.caret);
}

// Does nothing and returns false when the bar is hidden or the line is only blanks.
bool CmdStatBar::Execute() {
    if (isHidden()) return false;
    const QString command = Text();
    if (command.trimmed().isEmpty()) return false;
    // No return lies between setting the wait cursor and restoring it, so it is always undone.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString folder = m_frame->Facts().activeFolder;
    // A virtual folder (Computer, Trash) has no place in the file system to run in.
    if (folder.isEmpty()) folder = GetHomeDir();
    // The user typed a command line: running it is the shell's job.
    const QString shell = PromptShell(qgetenv("SHELL"));
    bool started = LaunchShellCommand(shell, command, folder);
    // errno is read right after the launch, before any other call can change it.
    int err = errno;
    // Retries with /bin/sh only when the shell was not found, and not when it already was /bin/sh.
    if (!started && err == ENOENT && shell != QLatin1String("/bin/sh")) {
        started = LaunchShellCommand(QStringLiteral("/bin/sh"), command, folder);
        err = errno;
    }
    QApplication::restoreOverrideCursor();
    if (!started) {
        // An errno of 0 is reported as not found.
        MsgText(QStringLiteral("Cannot run the command in %1:\n\n%2").arg(folder, SystemErrorText(err ? err : ENOENT)),
                MB_OK | MB_ICONERROR, this);
        return false;
    }
    // The history keeps only commands that started; the text and the undo text are cleared after a
    // start.
    m_combo->UpdateAndStore();
    m_undoText.clear();
    SetText(QString());
    Q_EMIT commandStarted(command, folder);
    // A bar that was shown only for the prompt goes away once the command runs.
    if (!m_userShown) SetActive(false);
    return true;
}

void CmdStatBar::SetActive(bool on) {
    // The policy can refuse activation only once the frame is ready; turning the prompt off is
    // never refused.
    if (on && m_frame->IsFrameReady() && Policies::Get().IsOn(QStringLiteral("DisableMenuPromptSwitchTo"))) return;
    // Activating an active prompt only gives the combo the keyboard again.
    if (on == m_active) {
        if (on && !m_combo->hasFocus()) m_combo->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    m_active = on;
    m_frame->SetPromptActive(on);
    // The bar's visibility follows the prompt only when the user has not chosen to show it.
    if (!m_userShown) setVisible(on);
    if (on) {
        QWidget* focus = QApplication::focusWidget();
        // The widget that had the keyboard outside the prompt is noted for when the prompt is
        // left.
        if (focus && !IsInPrompt(focus)) m_focusBefore = focus;
        m_combo->setFocus(Qt::ShortcutFocusReason);
    } else if (IsInPrompt(QApplication::focusWidget())) {
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::ShortcutFocusReason);
        else if (QWidget* central = m_frame->centralWidget())
            central->setFocus(Qt::ShortcutFocusReason);
    }
}

void CmdStatBar::SetUserShown(bool on) {
    // A bar that goes away takes the keyboard with it.
    if (!on && m_active) SetActive(false);
    m_userShown = on;
    // The bar stays visible while either the user shows it or the prompt is active.
    setVisible(on || m_active);
}

// True for the prompt widget and anything inside it; false for null.
bool CmdStatBar::IsInPrompt(const QWidget* w) const { return w && (w == m_prompt || m_prompt->isAncestorOf(w)); }

// Focus entering the prompt activates it. Focus leaving for another widget of this window
// deactivates it and forgets the noted widget; focus moving to another window, or to none, leaves
// the prompt active.
void CmdStatBar::OnFocusChanged(QWidget* old, QWidget* now) {
    if (IsInPrompt(now)) {
        if (!m_active) SetActive(true);
    } else if (m_active && IsInPrompt(old) && now && now->window() == m_frame) {
        // The user clicked elsewhere in the window: the prompt is left, the keyboard
        // stays where it went.
        m_focusBefore = nullptr;
        SetActive(false);
    }
}

// The five prompt commands count as handled even when their action does nothing, such as a failed
// Execute, so the routing chain stops here.
bool CmdStatBar::OnCommand(int id) {
    switch (id) {
        case Cmd::PromptSwitchTo:
            SetActive(!m_active);
            return true;
        case Cmd::PromptExecute:
            Execute();
            return true;
        case Cmd::PromptClear:
            Clear();
            return true;
        case Cmd::PromptUndoInsert:
            UndoInsert();
            return true;
        case Cmd::PromptDeleteWord:
            DeleteWord();
            return true;
        default:
            return false;
    }
}

// The bar sets no command states; returning false leaves them to the rest of the chain.
bool CmdStatBar::OnUpdateCommand(CmdUI& ui) {
    (void)ui;
    return false;
}

// ---- indicators -------------------------------------------------------------------

void CmdStatBar::SetIndicatorOptions(quint32 bits) {
    // Bits outside kMask are dropped.
    m_indicatorBits = bits & IndicatorBits::kMask;
    RebuildIndicators();
}

// Every pane is deleted and made again in the order IndicatorPanes gives, and the free-space probe
// is reset; the refresh at the end fills in the texts at once.
void CmdStatBar::RebuildIndicators() {
    for (QLabel* l : std::as_const(m_panes)) {
        removeWidget(l);
        delete l;
    }
    m_panes.clear();
    m_free->Clear();
    for (int pane : IndicatorPanes(m_indicatorBits)) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Indicator%1").arg(pane));
        l->setAlignment(Qt::AlignCenter);
        l->setContentsMargins(4, 0, 4, 0);
        addPermanentWidget(l);
        m_panes.insert(pane, l);
    }
    RefreshIndicators();
}

QString CmdStatBar::IndicatorText(int pane) const {
    const QLabel* l = m_panes.value(pane);
    // Empty for a pane that is not shown.
    return l ? l->text() : QString();
}

void CmdStatBar::RefreshIndicators() {
    if (m_panes.isEmpty()) return;
    const bool compact = (m_indicatorBits >> IndicatorBits::kCompact) & 1u;
    const IndicatorFacts facts = m_facts ? m_facts() : IndicatorFacts{};
    // Writes a label only when its text changed, so the ticks do not set the same text again every
    // second.
    const auto set = [this](int pane, const QString& text) {
        if (QLabel* l = m_panes.value(pane); l && l->text() != text) l->setText(text);
    };
    // The system probe is asked at most once per refresh, and only when a pane needs it.
    if (m_panes.contains(kPaneRam) || m_panes.contains(kPaneCaps)) m_system->Refresh();
    if (m_panes.contains(kPaneCaps)) {
        const std::optional<SystemProbe::Keys> keys = m_system->KeyLights();
        // Without lights to read, the key panes say nothing rather than something wrong.
        const std::pair<int, bool SystemProbe::Keys::*> lights[] = {
            {kPaneCaps, &SystemProbe::Keys::caps},
            {kPaneNum, &SystemProbe::Keys::num},
            {kPaneScrl, &SystemProbe::Keys::scroll},
        };
        for (const auto& [pane, member] : lights) {
            QLabel* l = m_panes.value(pane);
            l->setVisible(keys.has_value());
            set(pane, ResStr(unsigned(pane)));
            // A key pane is enabled when its light is on and greyed out when it is off; all three
            // are hidden when the lights cannot be read.
            l->setEnabled(keys && (*keys).*member);
        }
    }
    // The RAM pane keeps its old text while the total is unknown.
    if (m_panes.contains(kPaneRam) && m_system->TotalKb())
        set(kPaneRam, RamText(*m_system->TotalKb(), m_system->AvailableKb().value_or(0), compact));
    if (m_panes.contains(kPaneFree))
        set(kPaneFree, FreeText(m_free->Value(facts.folder, facts.volume, facts.volumeFixed), compact));
    const QLocale locale = QLocale::system();
    // A space goes before a size text, but not before an empty one.
    const auto blankBefore = [](const QString& t) { return t.isEmpty() ? t : QLatin1Char(' ') + t; };
    if (m_panes.contains(kPaneSizeAdaptive))
        set(kPaneSizeAdaptive, blankBefore(AdaptiveSizeText(facts.selectedBytes, locale)));
    if (m_panes.contains(kPaneSizeExact))
        set(kPaneSizeExact, blankBefore(ExactSizeText(facts.selectedBytes, compact, locale)));
    if (m_panes.contains(kPaneNumObj)) set(kPaneNumObj, NumObjText(facts.items, facts.selected, compact));
    if (m_panes.contains(kPaneDate)) set(kPaneDate, locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    // The time uses the locale's long format, so the one-second timer keeps it current.
    if (m_panes.contains(kPaneTime)) set(kPaneTime, locale.toString(QTime::currentTime(), QLocale::LongFormat));
}

void CmdStatBar::ShowContextMenu(const QPoint& pos) {
    // The prompt's own edit field keeps its usual menu.
    if (m_prompt->geometry().contains(pos)) return;
    QMenu menu(this);
    QAction* indicators = menu.addAction(QStringLiteral("&Indicators..."));
    indicators->setData(int(Cmd::StatusBarIndicators));
    // The Indicators item is enabled or not by the frame's update handlers.
    indicators->setEnabled(m_frame->UpdateCommand(Cmd::StatusBarIndicators).enabled);
    menu.addSeparator();
    m_frame->AddBarMenuItems(&menu);
    if (QAction* chosen = menu.exec(mapToGlobal(pos)); chosen && chosen->data().toInt() > 0)
        m_frame->PostCommand(chosen->data().toInt());
}

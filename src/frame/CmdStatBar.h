#pragma once

#include "frame/CommandTarget.h"
#include "frame/IndicatorProbes.h"
#include "frame/Indicators.h"

#include <QHash>

#include <QPointer>
#include <QStatusBar>

class CHistComboBox;
class PromptCompleter;
class QLabel;
class QTimer;
class CMainFrame;
class QLineEdit;
class RegStore;

// The bottom bar of the main window: the command prompt (a history box of typed
// commands with Execute and Clear) followed by the status indicators.
class CmdStatBar : public QStatusBar, public CommandTarget {
    Q_OBJECT
public:
    // store: where the command history lives (null: the user's settings). freeSpace:
    // how free space is read (tests hand in a reader of their own).
    explicit CmdStatBar(CMainFrame* frame, RegStore* store = nullptr,
                        FreeSpaceProbe::Reader freeSpace = FreeSpaceProbe::ReadFreeKb);
    ~CmdStatBar() override;

    // Appends names or paths (edit form of file names), each quoted for the shell.
    // The bar is shown if hidden; Alt+Del brings the text before back.
    void Insert(const QString& nameOrPath) { InsertItems({nameOrPath}); }
    void InsertItems(const QStringList& namesOrPaths);
    bool HasText() const;
    QString Text() const;
    void SetText(const QString& text);
    // Keeps the text for Undo, then empties the prompt.
    void Clear();
    // Exchanges the text with the one kept for Undo.
    void UndoInsert();
    void DeleteWord();
    // Runs the typed command in the active panel's folder. False when nothing started.
    bool Execute();

    // The prompt has the keyboard: the prompt's key table is in force, and the bar is
    // visible even when the user hid it.
    void SetActive(bool on);
    bool IsActive() const { return m_active; }
    // Whether the user shows the bar (Cmd::StatusBarShow).
    bool IsUserShown() const { return m_userShown; }
    void SetUserShown(bool on);

    // The indicators: which are shown (the option bits, IndicatorBits), what the active
    // panel says.
    void SetIndicatorOptions(quint32 bits);
    quint32 IndicatorOptions() const { return m_indicatorBits; }
    void SetIndicatorSource(std::function<IndicatorFacts()> source) { m_facts = std::move(source); }
    // Reads the panes again (every second, and when the frame says they are stale).
    void RefreshIndicators();
    // Forgets the cached free space (the drives were refreshed).
    void ClearFreeSpaceCache() { m_free->Clear(); }
    // The text of a pane; empty when the pane is off.
    QString IndicatorText(int pane) const;
    QLabel* IndicatorLabel(int pane) const { return m_panes.value(pane); }

    CHistComboBox* Combo() const { return m_combo; }
    PromptCompleter* Completer() const { return m_completer; }
    QLineEdit* Edit() const;

    // CommandTarget
    bool OnCommand(int id) override;
    bool OnUpdateCommand(CmdUI& ui) override;

protected:
    // Files dragged over the prompt's edit field: inserted where they are dropped.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // A typed command was started (tests wait for it).
    void commandStarted(const QString& command, const QString& folder);

private:
    void OnFocusChanged(QWidget* old, QWidget* now);
    void RebuildIndicators();
    void ShowContextMenu(const QPoint& pos);
    bool IsInPrompt(const QWidget* w) const;

    CMainFrame* m_frame;
    QWidget* m_prompt;
    CHistComboBox* m_combo;
    QString m_undoText;
    bool m_active = false;
    bool m_userShown = true;
    QPointer<QWidget> m_focusBefore;  // where the keyboard goes back to on leaving
    quint32 m_indicatorBits = 0;
    std::function<IndicatorFacts()> m_facts;
    QHash<int, QLabel*> m_panes;
    FreeSpaceProbe* m_free;
    SystemProbe* m_system;
    QTimer* m_tick;
    PromptCompleter* m_completer = nullptr;
};

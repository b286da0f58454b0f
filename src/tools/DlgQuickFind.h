#pragma once

#include "corelib/search/QuickFind.h"
#include "ui/ResizingDialog.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppOpts;
class CHTMLListCtrl;
class CHistComboBox;
class CStaticHtml;
class Executor;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class RegStore;

// The Quick Find and Find Files window: a search over the active panel's selection or
// folder tree, whose results are mark-up items linked to the panel and the Quick
// Editor. Modeless and top-level; it deletes itself when closed, and closing stops a
// search without waiting for it.
class DlgQuickFind : public CResizingDialog {
    Q_OBJECT
public:
    using Mode = QuickFind::Mode;

    static constexpr int kHelpQuickFind = 231;
    static constexpr int kHelpFindFiles = 999;

    // Commands of the window: buttons, menu entries and the links of its texts.
    enum Command : int {
        kCmdList = 12,         // navigate to the current item's file (its first link)
        kCmdOpenAt = 13,       // open the file in the Quick Editor at the match
        kCmdSummary = 1410,    // links of the summary line: 1410 + n
        kCmdInclDirsLink = 1411,
        kCmdInclFilesLink = 1412,
        kCmdExclFilesLink = 1413,
        kCmdLimitLink = 1414,
        kCmdFilesPopup = 1415,
        kCmdFoldersPopup = 1416,
        kCmdExclDirsLink = 1417,
        kCmdOptions = 1426,
        kCmdStart = 1427,
        kCmdNextMatch = 1430,  // links of the status line: 1430 + n
        kCmdSkippedMenu = 1431,
        kCmdNextSkipped = 1432,
        kCmdExport = 1442,
        kCmdInclFiles = 2076,
        kCmdExclFiles = 2077,
        kCmdLimit = 2078,
        kCmdShowSkipped = 2079,
        kCmdInclDirs = 2083,
        kCmdExclDirs = 2084,
    };

    // What the window asks of the program around it.
    struct Hooks {
        std::function<void(const QString& path)> navigate;
        // Open path in the Quick Editor with the index-th match (0 = first) of text selected.
        std::function<void(const QString& path, const QString& text, qsizetype index, bool matchCase)> openAt;
        std::function<void(bool running)> running;  // a search started or ended
        std::function<void(int context)> help;
    };

    DlgQuickFind(const QuickFind::Params& params, AppOpts& opts, Executor& executor, QByteArray* placement,
                 Hooks hooks, RegStore* store = nullptr);
    ~DlgQuickFind() override;

    Mode GetMode() const { return m_params.mode; }
    int HelpContext() const { return GetMode() == Mode::QuickFind ? kHelpQuickFind : kHelpFindFiles; }
    const QuickFind::Params& Params() const { return m_params; }

    // Runs a command as its button, menu entry or link would (those that change the
    // search's parameters act only while no search runs).
    void OnCommand(int id);
    bool IsRunning() const;
    bool ShowSkipped() const;

    // Selects the next item of a sort (matches, or skipped files) after the current one,
    // wrapping; backwards steps the other way.
    void Step(bool skipped, bool backwards);
    // The item after (before) current whose kind is wanted, wrapping around; -1 when the
    // walk comes back to current without finding one, or with fewer than two items.
    static int StepIndex(int count, int current, bool backwards, const std::function<bool(int)>& wanted);

    // The report of the present results, as export writes it.
    QString Report() const;
    // Writes the report (UTF-16 LE with a byte-order mark, CR LF) in the background;
    // exported() tells how it went.
    void ExportTo(const QString& path);
    // The report onto the clipboard.
    void CopyReport();

    const std::vector<QuickFind::Item>& Items() const { return m_items; }
    const QuickFind::Counts& Counts() const { return m_counts; }
    CHistComboBox* FindBox() const { return m_findBox; }
    QCheckBox* MatchCaseBox() const { return m_matchCase; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* OptionsButton() const { return m_options; }
    QPushButton* ExportButton() const { return m_export; }
    CStaticHtml* Summary() const { return m_summary; }
    CStaticHtml* Status() const { return m_status; }
    CHTMLListCtrl* List() const { return m_list; }

    // Seams for tests: how modal prompts run (exec), how popup menus run (the chosen
    // action, null for none) and where the report goes (empty: cancelled).
    void SetModalRunner(std::function<int(QDialog&)> run) { m_run = std::move(run); }
    void SetMenuRunner(std::function<QAction*(QMenu&)> run) { m_menu = std::move(run); }
    void SetExportAsker(std::function<QString(QWidget*)> ask) { m_askExport = std::move(ask); }

    void done(int result) override;

Q_SIGNALS:
    void searchFinished();
    void exported(const QString& path, bool ok);

private:
    void BuildControls();
    void StartSearch();
    void OnStarted();
    void OnItems(std::vector<QuickFind::Item>&& items);
    void OnFinished(const QuickFind::Counts& counts);
    void SetIdle(bool idle);
    void UpdateSummary();
    void UpdateStatus();
    void OptionsMenu();
    void PromptMask(int id);
    void PromptLimit();
    void ToggleSkipped();
    void SkippedMenu();
    void NamesMenu(const QStringList& names);
    void ItemMenu(int index);
    void RunItemCommand(int id);
    void Export();
    void StoreOptions();
    QAction* RunMenu(QMenu& menu);
    bool IsSkipped(int index) const { return m_items[size_t(index)].kind != QuickFind::kFound; }

    QuickFind::Params m_params;
    AppOpts& m_opts;
    Executor& m_executor;
    RegStore* m_store;
    Hooks m_hooks;
    std::unique_ptr<QuickFind::Search> m_search;
    std::vector<QuickFind::Item> m_items;  // the list's items, in the same order
    QuickFind::Counts m_counts;
    QString m_searchedText;                // the find text of the last search
    bool m_searchedMatchCase = false;
    bool m_running = false;
    bool m_exporting = false;
    bool m_ended = false;

    CHistComboBox* m_findBox = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QPushButton* m_options = nullptr;
    CStaticHtml* m_summary = nullptr;
    CHTMLListCtrl* m_list = nullptr;
    CStaticHtml* m_status = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_start = nullptr;

    std::function<int(QDialog&)> m_run;
    std::function<QAction*(QMenu&)> m_menu;
    std::function<QString(QWidget*)> m_askExport;
};

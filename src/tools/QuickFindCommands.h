#pragma once

#include "corelib/search/QuickFind.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class AppOpts;
class CMainFrame;
class DlgQuickFind;
class QuickEditCommands;
class VltrnSplit;
class ViewFrame;

// Quick Find (preferred and alternative) and Find Files for the main window: one search
// window per mode, opened on the active panel's selection or folder, its results
// handed back to the panel and the Quick Editor.
class QuickFindCommands : public QObject {
    Q_OBJECT
public:
    // frame, panels and editors may be null (tests); opts outlives this.
    QuickFindCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts& opts, QuickEditCommands* editors,
                      std::function<void(int)> help, QObject* parent = nullptr);
    ~QuickFindCommands() override;

    // alternative: the finder that is not the preferred one.
    void QuickFind(bool alternative);
    void FindFiles();

    DlgQuickFind* Window(QuickFind::Mode mode) const;

    // The parameters a new window starts with, from the saved options (limits outside
    // 1..1000000 brought into it).
    static QuickFind::Params SavedParams(QuickFind::Mode mode, const AppOpts& opts);

    // What a selected path is, looked up off the GUI thread.
    enum class ItemKind { File, Folder, Unusable };
    static ItemKind Examine(const QString& path);

    // The window's hand-offs: the active panel goes to the file and selects it; the
    // Quick Editor opens it at the match.
    void Navigate(const QString& path);
    void OpenAt(const QString& path, const QString& text, qsizetype index, bool matchCase);

    // How external finders start; tests record them instead.
    void SetExternalRunner(std::function<bool(const QString&, const QString&, const QStringList&, const QString&)> run) {
        m_external = std::move(run);
    }

Q_SIGNALS:
    // The opening of a window ended: the window shown, or null when it was abandoned.
    void windowOpened(DlgQuickFind* window);
    // A hand-off reached the panel (and the editor).
    void handedOver(const QString& path);

private:
    void OpenQuickFind(ViewFrame* panel);
    bool BringForward(DlgQuickFind* window);
    DlgQuickFind* Show(const QuickFind::Params& params);
    void SearchRunning(DlgQuickFind* window, bool running);
    void WhenExists(const QString& path, std::function<void()> then);

    CMainFrame* m_frame;
    VltrnSplit* m_panels;
    AppOpts& m_opts;
    QPointer<QuickEditCommands> m_editors;
    std::function<void(int)> m_help;
    std::function<bool(const QString&, const QString&, const QStringList&, const QString&)> m_external;
    QPointer<DlgQuickFind> m_quickFind, m_findFiles;
    QByteArray m_quickFindPlacement, m_findFilesPlacement;
    bool m_opening = false;  // the selection is being looked at
};

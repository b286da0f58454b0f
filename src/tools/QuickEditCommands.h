#pragma once

#include "tools/QEHost.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class AppOpts;
class CMainFrame;
class DlgQuickEdit;
class VltrnSplit;

// Keeps the Quick Editor windows (newest first) and opens files in them: the panel's
// Quick Edit commands, an empty editor, Quick Find's hand-off at a match. Save All,
// font changes and the shared placements go through here.
class QuickEditCommands : public QObject, public iQEHost {
    Q_OBJECT
public:
    // frame and panels may be null (tests); opts outlives this.
    QuickEditCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts& opts, std::function<void(int)> help,
                      QObject* parent = nullptr);
    ~QuickEditCommands() override;

    // Quick Edit on the given items (absolute paths, in selection order) of a panel
    // showing folder; external: the external editor instead. The file checks run in
    // the background; done() runs when every window asked for is open.
    void OpenFromPanel(const QStringList& paths, const QString& folder, bool external,
                       std::function<void()> done = {});
    // The window of path (activated), else a new one. fmt: read as that format.
    DlgQuickEdit* OpenFile(const QString& path, int fmt = 0, const QString& folder = {});
    DlgQuickEdit* OpenEmpty(const QString& folder);
    // Quick Find's hand-off: opens path and selects the index-th match of text there,
    // and only there.
    DlgQuickEdit* OpenAt(const QString& path, const QString& text, qsizetype index, bool matchCase);

    std::vector<DlgQuickEdit*> Editors() const;
    DlgQuickEdit* EditorOf(const QString& path) const override;

    // Open / Save As dialogs; tests answer them instead.
    using FileAsker = std::function<std::optional<FileChoice>(QWidget*, bool save, const QString& initialPath,
                                                              const QString& folder, int fmt)>;
    void SetFileAsker(FileAsker f) { m_askFile = std::move(f); }
    // The external editor's start; tests record it instead.
    using Launcher = std::function<void(const QString& program, const QStringList& args, const QString& dir)>;
    void SetLauncher(Launcher f) { m_launch = std::move(f); }

    // Quick Edit (alternative false) uses the preferred editor, the other one while
    // Shift is held; Alt. Quick Edit always the one that is not preferred.
    static bool UseExternal(bool alternative, bool preferExternal, bool shift) {
        return alternative ? !preferExternal : preferExternal != shift;
    }

    // The filter entries of the two dialogs and the formats they stand for.
    // Where a new editor of size opens: step down and right of the last one's top-left
    // corner, starting again at the area's left or top edge where it would not fit.
    static QPoint CascadePosition(const QRect& last, const QSize& size, int step, const QRect& area);

    static QStringList OpenFilterNames();  // "Detect type", "ANSI", ... (format = index)
    static QStringList SaveFilterNames();  // "ANSI", ... (format = index + 1)

    // iQEHost
    AppOpts2& EditorOpts() override;
    void StoreEditorOpts() override;
    QByteArray* EditorPlacement() override { return &m_editorPlacement; }
    QByteArray* FindPlacement() override { return &m_findPlacement; }
    void PlacementsChanged() override;
    void SaveAll() override;
    void EditorFontsChanged() override;
    void EditorActivated(DlgQuickEdit* editor) override;
    void ShowHelp(int context) override;
    std::optional<FileChoice> AskFile(QWidget* parent, bool save, const QString& initialPath, const QString& folder,
                                      int fmt) override;

    // Facts about one selected item, gathered off the GUI thread.
    struct ItemFacts {
        QString path;        // links resolved
        bool isFile = false;
        qint64 size = 0;
        bool writable = false;
        bool permitsWrite = false;  // some write bit is set (no "read-only attribute")
        bool readOnlyMedia = false;
    };
    static ItemFacts Examine(const QString& path);

private:
    void RunPanelCommand(bool alternative);
    void OpenExamined(const std::vector<ItemFacts>& items, const QString& folder);
    void LaunchExternal(const QStringList& paths, const QString& folder);
    DlgQuickEdit* Add(DlgQuickEdit* editor);

    CMainFrame* m_frame;
    VltrnSplit* m_panels;
    AppOpts& m_opts;
    std::function<void(int)> m_help;
    FileAsker m_askFile;
    Launcher m_launch;
    std::vector<QPointer<DlgQuickEdit>> m_editors;
    QByteArray m_editorPlacement;
    QByteArray m_findPlacement;
};

#pragma once

#include "corelib/compare/FolderCompare.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class AppOpts;
class CMainFrame;
class QDialog;
class QProgressDialog;
class QWidget;
class VltrnSplit;
class ViewFrame;

// Compare Files and Compare Folders for the main window, each with the internal tool or
// the configured external one.
class CompareCommands : public QObject {
    Q_OBJECT
public:
    CompareCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, std::function<void(int)> help,
                    QObject* parent = nullptr);

    // alternative: the tool that is not the preferred one.
    void CompareFiles(bool alternative);
    void CompareFolders(bool alternative);

    // Opens Compare Files modally on two paths (also for other features that show two
    // files side by side).
    int OpenCompareFiles(QWidget* parent, const QString& file1, const QString& file2);

    // The two files of Compare Files: two selected in the active panel, else one selected
    // in each; nullopt when neither holds.
    struct PanelPick {
        bool fileSystem = false;
        QStringList selected;  // full paths, in selection order
    };
    static std::optional<std::pair<QString, QString>> ChooseFiles(const PanelPick& active, const PanelPick& passive);

    // Starts program with args (split like a shell would, without one), "%1" and "%2"
    // standing for the paths; without them the paths follow the arguments. Every path
    // is one argument whatever it holds. False when it could not be started.
    static bool RunExternalTool(const QString& program, const QString& args, const QStringList& paths,
                                const QString& workingFolder);
    static QStringList ExternalArguments(const QString& args, const QStringList& paths);

    // How the modal dialogs run (exec); tests answer them instead.
    void SetModalRunner(std::function<int(QDialog&)> run) { m_run = std::move(run); }
    // How external tools start; tests record them instead.
    void SetExternalRunner(std::function<bool(const QString&, const QString&, const QStringList&, const QString&)> run) {
        m_external = std::move(run);
    }

Q_SIGNALS:
    // A folder comparison has ended (its selections made, or its message shown).
    void foldersCompared();

private:
    void RunFolderCompare(const compare::FolderCompareOptions& options, ViewFrame* active, ViewFrame* passive);
    bool PolicyBlocks(bool external, const char* internalPolicy, const char* externalPolicy) const;
    QWidget* Parent() const;

    CMainFrame* m_frame;
    VltrnSplit* m_panels;
    AppOpts* m_opts;
    std::function<void(int)> m_help;
    std::function<int(QDialog&)> m_run;
    std::function<bool(const QString&, const QString&, const QStringList&, const QString&)> m_external;
    QByteArray m_filesPlacement, m_foldersPlacement;
    bool m_comparing = false;
};

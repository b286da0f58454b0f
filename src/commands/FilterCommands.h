#pragma once

#include "commands/DlgSelect.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class AppOpts;
class CMainFrame;
class QDialog;
class VltrnSplit;
class ViewFrame;

// Set Filter, Remove Filter, Select and New Folder for the main window; each acts on the
// active panel.
class FilterCommands : public QObject {
    Q_OBJECT
public:
    // help(context) opens a dialog's page of the user's guide.
    FilterCommands(CMainFrame* frame, VltrnSplit* panels, AppOpts* opts, std::function<void(int)> help,
                   QObject* parent = nullptr);

    void SetFilter();
    void RemoveFilter();
    void Select();
    void NewFolder();
    DlgSelect* SelectDialog() const { return m_select; }

    // How the modal dialogs run (exec); tests answer them instead.
    void SetModalRunner(std::function<int(QDialog&)> run) { m_run = std::move(run); }

    // Help contexts of the dialogs.
    static constexpr int kSelectHelp = 904;
    static constexpr int kNewFolderHelp = 911;
    static constexpr int kFilterHelp = 913;

private:
    // Where Filter and New Folder open: below the active panel's title.
    void Place(class CResizingDialog& dlg, ViewFrame* panel, bool mayCenter) const;
    QByteArray* Placement(const QString& name, QByteArray& record);
    void StorePlacement(const QString& name, const QByteArray& record);

    CMainFrame* m_frame;
    VltrnSplit* m_panels;
    AppOpts* m_opts;
    std::function<void(int)> m_help;
    std::function<int(QDialog&)> m_run;
    QPointer<DlgSelect> m_select;
    QByteArray m_selectPlacement;  // the records while their dialogs are open
    QByteArray m_newFolderPlacement;
};

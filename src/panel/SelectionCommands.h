#pragma once

#include "frame/CommandTarget.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class FolderModel;
class PanelHost;
class ViewFrame;

// The commands a panel carries out on its selection without a file operation: select
// all, deselect, invert, select the same names in the other panel; copy names, paths,
// times and column texts to the clipboard; insert names or paths into the command
// prompt; a terminal in the panel's folder; a new symbolic link.
class SelectionCommands : public CommandTarget {
public:
    SelectionCommands(ViewFrame* panel, PanelHost* host);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(CmdUI& ui) override;

    // The "&Column" submenu as it is now: (command, text) for each column of the view's
    // header, left to right; one disabled "Empty" entry when the view has no header.
    struct MenuEntry {
        int id;
        QString text;
        bool enabled;
    };
    std::vector<MenuEntry> ColumnMenu() const;

    // The clipboard entries of rows for a copy command (Cmd::CopyName ... the time
    // commands), in row order. Items without a file-system path give none; for a time,
    // neither do items whose time is not known (creation: the file system keeps none).
    static QStringList CopyEntries(const FolderModel& model, const std::vector<int>& rows, int command,
                                   const QLocale& locale = QLocale::system());
    // The text of a column (a FolderModel column) of rows, as the view shows it.
    static QStringList ColumnEntries(const FolderModel& model, const std::vector<int>& rows, int column);

private:
    void CopyToClipboard(int id);
    void OpenTerminal();
    // Selects in the other panel the items named as the ones selected here.
    void SelectSameNames();
    ViewFrame* OtherPanel() const;
    void NewLink();
    // Where a new link goes: the folder shown, or the desktop directory for the
    // Desktop; empty for a folder that has no place for one.
    QByteArray LinkFolder() const;

    ViewFrame* m_panel;
    PanelHost* m_host;
};

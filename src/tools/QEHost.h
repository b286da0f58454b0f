#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class AppOpts2;
class DlgQuickEdit;
class QWidget;

// What an editor window asks of whoever keeps the editor windows (the frame side):
// the shared options and placement, Save All, the fonts of all windows, help, and the
// Open / Save As dialogs (scripted in tests).
class iQEHost {
public:
    virtual ~iQEHost() = default;
    virtual AppOpts2& EditorOpts() = 0;
    virtual void StoreEditorOpts() = 0;
    // The placement record shared by all editor windows / by all their Find dialogs;
    // stored when a window closes.
    virtual QByteArray* EditorPlacement() = 0;
    virtual QByteArray* FindPlacement() = 0;
    virtual void PlacementsChanged() = 0;
    virtual void SaveAll() = 0;
    // The options dialog changed a font: every window shows its kind of font again.
    virtual void EditorFontsChanged() = 0;
    virtual void EditorActivated(DlgQuickEdit* editor) = 0;
    virtual void ShowHelp(int context) = 0;
    // The window that shows this file already, if any: one file, one window.
    virtual DlgQuickEdit* EditorOf(const QString& path) const = 0;

    struct FileChoice {
        QString path;
        int fmt = 0;
    };
    // Open (save = false): fmt is the format to read with, 0 to detect. Save As: the
    // format to write. Nothing when cancelled.
    virtual std::optional<FileChoice> AskFile(QWidget* parent, bool save, const QString& initialPath,
                                              const QString& folder, int fmt) = 0;
};

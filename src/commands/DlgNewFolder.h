#pragma once

#include "ui/ResizingDialog.h"

class CHistComboBox;
class QDialogButtonBox;
class RegStore;

// New Folder: a name (or a path of names) to make in the panel's folder. The folders
// are made by a worker, so a folder that does not answer never freezes the dialog; a
// name that is there already or cannot be used keeps the dialog open with the reason.
class DlgNewFolder : public CResizingDialog {
    Q_OBJECT
public:
    // What a typed name stands for in a folder.
    struct Target {
        QByteArray path;        // absolute, clean
        QByteArray selectName;  // the folder's item to show afterwards; empty: none
        QString problem;        // refused before anything is touched: why
    };
    // A relative name lies in folder (a path, whatever the dialog shows as its name);
    // an absolute one stays as typed. Every component must be a usable name.
    static Target Resolve(const QString& typed, const QByteArray& folder);

    enum class Outcome { Created, Exists, OutsideRoots, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        int error = 0;  // Failed: the errno
    };
    // The work of a worker: the administrator's root for the panel (rootSlot), then the
    // folders.
    static Result Create(const QByteArray& path, int rootSlot);

    // currentText: what "Current folder:" shows; folder: the path names are made in.
    DlgNewFolder(const QString& currentText, const QByteArray& folder, int rootSlot, QByteArray* placement,
                 QWidget* parent = nullptr, RegStore* store = nullptr);

    CHistComboBox* NameBox() const { return m_name; }
    bool IsBusy() const { return m_busy; }
    // After OK: the folder made and the item to select in the panel.
    QByteArray Created() const { return m_created; }
    QByteArray SelectName() const { return m_select; }

    void accept() override;

Q_SIGNALS:
    void helpRequested();
    // OK was dealt with: the folder was made (the dialog closed) or the reason shown.
    void answered();

private:
    void Answer(const Target& target, const QString& typed, const Result& result);

    QByteArray m_folder;
    int m_rootSlot;
    CHistComboBox* m_name;
    QDialogButtonBox* m_buttons;
    bool m_busy = false;
    QByteArray m_created;
    QByteArray m_select;
};

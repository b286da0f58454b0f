#pragma once

#include "corelib/fileop/FileOp.h"
#include "frame/CommandIds.h"
#include "ui/ResizingDialog.h"

#include <QByteArray>

#include <functional>

#include <memory>
#include <vector>

class CHistComboBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class RegStore;

// The dialog of Copy, Move, Rename and Delete: what is selected, where it goes, the
// name mask and the command's own choices. OK fills the operation record.
class DlgFileOp : public CResizingDialog {
    Q_OBJECT
public:
    // Split, Merge and Stamp have their titles and places here; their dialogs are
    // DlgSplit and DlgStamp.
    enum Command {
        Copy = Cmd::Copy,
        Move = Cmd::Move,
        Rename = Cmd::Rename,
        Delete = Cmd::Delete,
        Split = Cmd::Split,
        Merge = Cmd::Merge,
        Stamp = Cmd::Stamp
    };

    // The choices handed in and taken back.
    struct Settings {
        bool recycle = true;
        bool wipe = false;
        int passes = 0;  // 0: 1 pass, 1: 3 passes
        bool starForStar = false;
        bool numbering = false;
        bool reuse = true;
        int startNumber = 1;
        bool skipDialog = false;  // Delete: straight to the Trash when possible
        bool canRecycle = true;   // the source folder's volume has a trash
        bool canRecyclePending = false;  // that answer is on its way (SetCanRecycle)
        bool oneFolder = false;   // the one item chosen is a folder (as the view knows it)
        int rootSlot = 0;         // the policy root a destination must lie under
    };

    DlgFileOp(Command command, const QByteArray& srcFolder, std::vector<QByteArray> names,
              const QByteArray& destination, const Settings& settings, QByteArray* placement,
              QWidget* parent = nullptr, RegStore* store = nullptr);

    static QString Verb(int command);
    static QString Title(int command);
    // The theme icon of the dialog's window; empty where there is none.
    static QString IconName(int command);
    // One item by its name, several by their number ("3 objects").
    static QString SelectionTextOf(const QString& one, qsizetype count);
    // The name of the value that keeps the dialog's place and size.
    static QString PlacementName(int command);
    // The "To Folder" row with its browse button, added to form of dialog.
    static QLineEdit* AddToFolderRow(QWidget* dialog, class QFormLayout* form, const QByteArray& folder);
    // The folder typed in it: "~" is the home folder, a relative path lies in base.
    // False when it cannot be a file name.
    static bool TypedFolder(const QString& typed, const QByteArray& base, QByteArray* folder);
    // The name mask typed in box, as file-name bytes; false (after saying why, with the
    // box's text selected) when it cannot be a file name.
    static bool TypedNameMask(CHistComboBox* box, QByteArray* mask, QWidget* parent);
    Command CommandId() const { return m_command; }
    const Settings& ChosenSettings() const { return m_settings; }
    // After OK: the operation to run (its worker or the caller runs it).
    std::unique_ptr<FileOpData> TakeData() { return std::move(m_data); }
    bool WasSkipped() const { return m_skipped; }
    // Delete: whether the volume has a trash, once the question (asked in the
    // background) has its answer.
    void SetCanRecycle(bool can);
    bool CanRecyclePending() const { return m_settings.canRecyclePending; }

    // Starts a Rename at OK while the dialog stays open, so that a failure (after its
    // message) leaves the dialog open for another try. The runner answers through
    // RenameFinished; false: it did not start (it said why). Cancel meanwhile emits
    // renameCancelled and closes the dialog.
    void SetRenameRunner(std::function<bool(std::unique_ptr<FileOpData>)> run) { m_renameRunner = std::move(run); }
    void RenameFinished(std::unique_ptr<FileOpData> data, bool ok);
    bool RenameRunning() const { return m_renaming; }
    // A rename ended while the dialog was open (names may have changed, even if it failed).
    bool RenameRan() const { return m_renameRan; }

    QLineEdit* ToFolder() const { return m_to; }
    CHistComboBox* NameBox() const { return m_name; }
    CHistComboBox* FromBox() const { return m_from; }
    QLineEdit* StartValue() const { return m_start; }
    QCheckBox* RecycleBox() const { return m_recycle; }
    QCheckBox* WipeBox() const { return m_wipe; }
    // Delete: the line that says the items go for good (shown while they would).
    QLabel* ForGoodNote() const { return m_forGoodNote; }
    QCheckBox* NumberingBox() const { return m_numbering; }
    QString SelectionText() const;

    void accept() override;
    void reject() override;

Q_SIGNALS:
    void helpRequested();
    void renameCancelled();

protected:
    void OnAfterLayout() override;

private:
    void ApplyEnabling();
    void SetBusy(bool busy);
    void FocusName();

    Command m_command;
    QByteArray m_src;
    std::vector<QByteArray> m_names;
    Settings m_settings;
    bool m_skipped = false;
    std::unique_ptr<FileOpData> m_data;
    std::function<bool(std::unique_ptr<FileOpData>)> m_renameRunner;
    bool m_renaming = false;
    bool m_renameRan = false;
    class QDialogButtonBox* m_buttons = nullptr;

    QLabel* m_selection = nullptr;
    QLineEdit* m_to = nullptr;
    CHistComboBox* m_name = nullptr;
    CHistComboBox* m_from = nullptr;
    QCheckBox* m_starForStar = nullptr;
    QCheckBox* m_numbering = nullptr;
    QLineEdit* m_start = nullptr;
    QCheckBox* m_reuse = nullptr;
    QCheckBox* m_recycle = nullptr;
    QCheckBox* m_wipe = nullptr;
    QComboBox* m_passes = nullptr;
    QLabel* m_forGoodNote = nullptr;
};

/*
 * Builds and runs the dialog for a file operation on a selection of names in one folder. Verb,
 * Title, IconName and PlacementName map a command to its texts. The constructor lays out the rows
 * each command needs, and ApplyEnabling keeps the dependent controls, the delete-for-good note and
 * the dialog height in step with the check boxes. accept reads the controls into a FileOpData,
 * asking the user first where a step cannot be undone. For a rename with a runner set, accept
 * hands the data to the runner and stays open in the busy state until RenameFinished or Cancel;
 * otherwise it keeps the data in m_data and closes. m_settings carries the user's choices in and
 * back out.
 */
#include "commands/DlgFileOp.h"

#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/fileop/NameMask.h"
#include "nav/HistComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// For showing only; what the user edits goes through FileNameToEdit and back.
QString Decode(const QByteArray& b) { return QFile::decodeName(b); }

}  // namespace

// Lower-case verb used inside messages, as in "Cannot copy into the folder". An unknown command
// gives "manage".
QString DlgFileOp::Verb(int command) {
    switch (command) {
        case Copy: return QStringLiteral("copy");
        case Move: return QStringLiteral("move");
        case Rename: return QStringLiteral("rename");
        case Delete: return QStringLiteral("delete");
        case Split: return QStringLiteral("split");
        case Merge: return QStringLiteral("merge");
        case Stamp: return QStringLiteral("stamp");
        default: return QStringLiteral("manage");
    }
}

// Window title; an unknown command gives an empty one.
QString DlgFileOp::Title(int command) {
    switch (command) {
        case Copy: return QStringLiteral("Copy");
        case Move: return QStringLiteral("Move");
        case Rename: return QStringLiteral("Rename");
        case Delete: return QStringLiteral("Delete");
        case Split: return QStringLiteral("Split");
        case Merge: return QStringLiteral("Merge");
        case Stamp: return QStringLiteral("Stamp");
        default: return {};
    }
}

// Theme icon name. Only Copy, Move, Rename and Delete have one, and an empty name means no icon is
// set.
QString DlgFileOp::IconName(int command) {
    switch (command) {
        case Copy: return QStringLiteral("edit-copy");
        case Move: return QStringLiteral("edit-cut");
        case Rename: return QStringLiteral("edit-rename");
        case Delete: return QStringLiteral("edit-delete");
        default: return {};
    }
}

QString DlgFileOp::SelectionTextOf(const QString& one, qsizetype count) {
    // For example, ("a.txt", 1) gives a.txt and ("", 3) gives "3 objects".
    return count == 1 && !one.isEmpty() ? one : QStringLiteral("%1 objects").arg(count);
}

// Adds the To Folder row: an edit showing the folder in its edit form, and a browse button that
// picks a directory starting at the edit's text. Returns the edit so the caller can read it later.
QLineEdit* DlgFileOp::AddToFolderRow(QWidget* dialog, QFormLayout* form, const QByteArray& folder) {
    auto* row = new QHBoxLayout;
    auto* to = new QLineEdit(FileNameToEdit(folder), dialog);
    auto* browse = new QPushButton(QStringLiteral(".&.."), dialog);
    browse->setMaximumWidth(40);
    QObject::connect(browse, &QPushButton::clicked, dialog, [dialog, to] {
        const QString dir = QFileDialog::getExistingDirectory(dialog, QString(), to->text());
        if (!dir.isEmpty()) to->setText(dir);
    });
    row->addWidget(to);
    row->addWidget(browse);
    auto* toLabel = new QLabel(QStringLiteral("&To Folder:"), dialog);
    toLabel->setBuddy(to);
    form->addRow(toLabel, row);
    return to;
}

bool DlgFileOp::TypedNameMask(CHistComboBox* box, QByteArray* mask, QWidget* parent) {
    bool ok = false;
    *mask = FileNameFromEdit(box->Text(), &ok);
    // Text that cannot become a file name shows the message and leaves the box focused with its
    // text selected for retyping.
    if (ok) return true;
    MsgText(NotAFileNameText(), MB_OK | MB_ICONERROR, parent);
    box->setFocus();
    box->lineEdit()->selectAll();
    return false;
}

// Resolves a typed destination: a leading ~ becomes the home folder, a relative path is taken
// under base, then the path is cleaned. For example, typed "../out" with base /data/src gives
// /data/out.
bool DlgFileOp::TypedFolder(const QString& typed, const QByteArray& base, QByteArray* folder) {
    QString to = typed.trimmed();
    // Only "~" or "~/..." are expanded; "~name" stays as typed and so is taken as relative to
    // base.
    if (to == QLatin1String("~") || to.startsWith(QLatin1String("~/")))
        to = FileNameToEdit(QFile::encodeName(QDir::homePath())) + to.mid(1);
    if (!QDir::isAbsolutePath(to)) to = QDir(FileNameToEdit(base)).absoluteFilePath(to);
    bool ok = false;
    *folder = FileNameFromEdit(QDir::cleanPath(to), &ok);
    // False when the cleaned path cannot be turned into file-name bytes.
    return ok;
}

QString DlgFileOp::PlacementName(int command) {
    // Copy, Move and any unknown command share "DlgFileOp"; every other command has its own name.
    switch (command) {
        case Rename: return QStringLiteral("DlgFileOpRen");
        case Delete: return QStringLiteral("DlgFileOpDel");
        case Split: return QStringLiteral("DlgSplit");
        case Merge: return QStringLiteral("DlgMerge");
        case Stamp: return QStringLiteral("DlgStamp");
        default: return QStringLiteral("DlgFileOp");
    }
}

DlgFileOp::DlgFileOp(Command command, const QByteArray& srcFolder, std::vector<QByteArray> names,
                     const QByteArray& destination, const Settings& settings, QByteArray* placement,
                     QWidget* parent, RegStore* store)
    : CResizingDialog(1, placement, parent), m_command(command), m_src(srcFolder), m_names(std::move(names)),
      m_settings(settings) {
    setWindowTitle(Title(command));
    if (const QString icon = IconName(command); !icon.isEmpty()) setWindowIcon(QIcon::fromTheme(icon));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // What is selected: one item by its name, several by their number.
    const bool folder = m_names.size() == 1 && settings.oneFolder;
    m_selection = new QLabel(SelectionText(), this);
    m_selection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_names.size() == 1 ? (folder ? QStringLiteral("Folder:") : QStringLiteral("File:"))
                                     : QStringLiteral("Selection:"),
                 m_selection);
    auto* from = new QLineEdit(Decode(m_src), this);
    from->setReadOnly(true);
    form->addRow(command == Delete ? QStringLiteral("In &Folder:") : command == Rename ? QStringLiteral("In folder:")
                                                                                   : QStringLiteral("&From Folder:"),
                 from);

    // The mask: the one name, or what all the names have in common.
    QByteArray mask = m_names.size() == 1 ? m_names.front() : MergedMask(m_names);
    // With no common part, the mask falls back to "*.*".
    if (mask.isEmpty()) mask = "*.*";

    // Copy and Move get a destination folder row and a Rename To mask with its history.
    if (command == Copy || command == Move) {
        m_to = AddToFolderRow(this, form, destination);
        m_name = new CHistComboBox(this, store);
        m_name->Init(QStringLiteral("RenameToMRU"), 0x4000001);
        m_name->setEditText(FileNameToEdit(mask));
        form->addRow(QStringLiteral("&Rename To:"), m_name);
    } else if (command == Rename) {
        m_from = new CHistComboBox(this, store);
        m_from->Init(QStringLiteral("FileOpSrcMRU"), 0x4000001);
        m_from->setEditText(FileNameToEdit(mask));
        form->addRow(QStringLiteral("&From:"), m_from);
        m_name = new CHistComboBox(this, store);
        m_name->Init(QStringLiteral("RenameToMRU"), 0x4000001);
        m_name->setEditText(FileNameToEdit(mask));
        form->addRow(QStringLiteral("&To:"), m_name);
        m_starForStar = new QCheckBox(QStringLiteral("Use \"star-for-star\" mask matching"), this);
        m_starForStar->setChecked(settings.starForStar);
        layout->addWidget(m_starForStar);
        auto* numbering = new QHBoxLayout;
        m_numbering = new QCheckBox(QStringLiteral("Replace # symbol(s) with auto-incrementing number,"), this);
        m_numbering->setChecked(settings.numbering);
        m_start = new QLineEdit(QString::number(settings.startNumber), this);
        m_start->setMaximumWidth(80);
        numbering->addWidget(m_numbering);
        numbering->addWidget(new QLabel(QStringLiteral("starting with:"), this));
        numbering->addWidget(m_start);
        layout->addLayout(numbering);
        m_reuse = new QCheckBox(QStringLiteral("Reuse the starting value"), this);
        m_reuse->setChecked(settings.reuse);
        layout->addWidget(m_reuse);
        // Numbering's box enables its start field and its reuse box.
        connect(m_numbering, &QCheckBox::toggled, this, &DlgFileOp::ApplyEnabling);
    } else {
        // Every other command gets the Trash and wipe choices.
        m_recycle = new QCheckBox(QStringLiteral("Move to the &Trash"), this);
        m_recycle->setChecked(settings.recycle);
        layout->addWidget(m_recycle);
        auto* wipe = new QHBoxLayout;
        m_wipe = new QCheckBox(QStringLiteral("&Wipe the content"), this);
        m_passes = new QComboBox(this);
        m_passes->addItems({QStringLiteral("1 pass"), QStringLiteral("3 passes")});
        // passes 1 selects index 1, "3 passes"; any other value shows "1 pass".
        m_passes->setCurrentIndex(settings.passes == 1 ? 1 : 0);
        wipe->addWidget(m_wipe);
        wipe->addWidget(m_passes);
        wipe->addStretch();
        layout->addLayout(wipe);
        // Deleting for good is never a quiet default: it says so before OK.
        m_forGoodNote = new QLabel(this);
        m_forGoodNote->setWordWrap(true);
        m_forGoodNote->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
        layout->addWidget(m_forGoodNote);
        connect(m_recycle, &QCheckBox::toggled, this, &DlgFileOp::ApplyEnabling);
        // clicked, not toggled: only the user's click changes the kept wipe choice, and
        // ApplyEnabling's own setChecked leaves it alone.
        connect(m_wipe, &QCheckBox::clicked, this, [this](bool on) {
            m_settings.wipe = on;
            ApplyEnabling();
        });
    }
    // Runs before the dialog is shown, so the height step inside is skipped this time.
    ApplyEnabling();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DlgFileOp::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DlgFileOp::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &DlgFileOp::helpRequested);

    // Rename puts the focus on the To mask, and Copy and Move on the folder. Other commands have
    // neither, so they get no explicit focus here.
    if (m_name && command == Rename) {
        FocusName();
    } else if (m_to) {
        m_to->setFocus();
        m_to->selectAll();
    }
    // Not known yet counts as a trash: the work asks before deleting anything for good
    // when the Trash then fails.
    m_skipped = command == Delete && settings.skipDialog && (settings.canRecycle || settings.canRecyclePending) &&
                !(QApplication::keyboardModifiers() & Qt::ControlModifier);
    // A skipped delete always goes to the Trash.
    if (m_skipped) m_recycle->setChecked(true);
}

QString DlgFileOp::SelectionText() const {
    return SelectionTextOf(m_names.size() == 1 ? Decode(m_names.front()) : QString(), qsizetype(m_names.size()));
}

void DlgFileOp::OnAfterLayout() {}

void DlgFileOp::SetCanRecycle(bool can) {
    // The volume's answer: it ends the pending state, so ApplyEnabling re-enables the Trash box
    // and drops "(checking...)".
    m_settings.canRecycle = can;
    m_settings.canRecyclePending = false;
    ApplyEnabling();
}

void DlgFileOp::FocusName() {
    // The To mask takes the focus with its text selected for retyping.
    m_name->setFocus();
    m_name->lineEdit()->selectAll();
}

// While a rename runs only Cancel (and the progress window) answer.
void DlgFileOp::SetBusy(bool busy) {
    // Rows this command lacks are null and are skipped.
    m_renaming = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{m_from, m_name, m_starForStar, m_numbering, m_start, m_reuse})
        if (w) w->setEnabled(!busy);
    if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok)) ok->setEnabled(!busy);
    // Re-running ApplyEnabling disables the start field and reuse box again while numbering is
    // off.
    if (!busy) ApplyEnabling();
}

void DlgFileOp::RenameFinished(std::unique_ptr<FileOpData> data, bool ok) {
    // Ignored unless a rename is running, so a result that arrives after Cancel is dropped.
    if (!m_renaming) return;
    SetBusy(false);
    // Set whether or not the rename worked.
    m_renameRan = true;
    // A failed rename keeps the dialog open with the To mask focused.
    if (!ok || !data) {
        FocusName();
        return;
    }
    m_data = std::move(data);
    // The base accept closes the dialog; this class's accept would build the data again.
    CResizingDialog::accept();
}

void DlgFileOp::reject() {
    // The rename stops at its next check; what it did stays in the log for Undo.
    if (m_renaming) Q_EMIT renameCancelled();
    // Cleared even when no rename ran, so a late RenameFinished is ignored.
    m_renaming = false;
    CResizingDialog::reject();
}

void DlgFileOp::ApplyEnabling() {
    if (m_numbering) {
        m_start->setEnabled(m_numbering->isChecked());
        m_reuse->setEnabled(m_numbering->isChecked());
    }
    if (m_recycle) {
        // Until the volume answers whether it has a trash, the choice waits.
        m_recycle->setEnabled(!m_settings.canRecyclePending);
        m_recycle->setText(m_settings.canRecyclePending ? QStringLiteral("Move to the &Trash (checking...)")
                                                        : QStringLiteral("Move to the &Trash"));
        // Wiping belongs to deleting for good: it shows what it would do only then.
        const bool wipeEnabled = !m_recycle->isChecked();
        m_wipe->setEnabled(wipeEnabled);
        // The box shows the kept choice only while wiping can apply. Turning the Trash on unticks
        // it without changing m_settings.wipe.
        m_wipe->setChecked(wipeEnabled && m_settings.wipe);
        m_passes->setEnabled(wipeEnabled && m_wipe->isChecked());
        m_forGoodNote->setText(m_wipe->isChecked()
                                   ? QStringLiteral("The content will be wiped and the items deleted for good. "
                                                    "This cannot be undone.")
                                   : QStringLiteral("The items will be deleted for good, not moved to the Trash. "
                                                    "This cannot be undone."));
        // The note shows only while deleting for good, and its text depends on whether wiping is
        // ticked.
        m_forGoodNote->setVisible(wipeEnabled);
        // The height follows the note (this dialog's height is otherwise fixed): the other
        // rows must not be squeezed to make room for it.
        if (isVisible() && layout()) {
            layout()->activate();
            // Takes the height the layout needs at the current width when it depends on width, and
            // otherwise the size hint.
            const int need = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
            // The maximum is raised to the new need first so that the resize below is allowed.
            setMaximumHeight(std::max(need, minimumHeight()));
            resize(width(), need);
        }
    }
}

void DlgFileOp::accept() {
    auto data = std::make_unique<FileOpData>();
    data->verb = Verb(m_command);
    data->srcFolder = m_src;
    data->names = m_names;
    // Copied for messages after data may be moved away.
    const QString verb = data->verb;

    if (m_command == Rename) {
        m_settings.starForStar = m_starForStar->isChecked();
        m_settings.numbering = m_numbering->isChecked();
        m_settings.reuse = m_reuse->isChecked();
        bool ok = false;
        // Read always, but checked and stored only while numbering is on. "40000" and "-1" are
        // both refused.
        const int start = m_start->text().trimmed().toInt(&ok);
        if (m_settings.numbering) {
            if (!ok || start < 0 || start > 32767) {
                MsgText(QStringLiteral("The starting auto-increment value must be between 0 and %1.").arg(32767),
                        MB_OK | MB_ICONEXCLAMATION, this);
                m_start->setFocus();
                m_start->selectAll();
                return;
            }
            m_settings.startNumber = start;
        }
        data->kind = FileOp::Rename;
        bool fromOk = false;
        bool nameOk = false;
        data->fromMask = FileNameFromEdit(m_from->Text(), &fromOk);
        data->nameMask = FileNameFromEdit(m_name->Text(), &nameOk);
        // If either mask cannot be used, the first bad one, From before To, gets the focus.
        if (!fromOk || !nameOk) {
            MsgText(NotAFileNameText(), MB_OK | MB_ICONERROR, this);
            CHistComboBox* box = fromOk ? m_name : m_from;
            box->setFocus();
            box->lineEdit()->selectAll();
            return;
        }
        data->starForStar = m_settings.starForStar;
        // -1 means no numbering.
        data->nextNumber = m_settings.numbering ? m_settings.startNumber : -1;
        // A rename stays in the source folder.
        data->destination = m_src;
        // Histories are updated only after both masks have been read successfully.
        m_from->UpdateAndStore();
        m_name->UpdateAndStore();
    } else if (m_command == Delete) {
        // The settings keep the boxes as the user left them; what happens this time may
        // differ (no Trash on the volume), and never wipes unless the wipe box was ticked.
        m_settings.recycle = m_recycle->isChecked();
        // The kept wipe choice changes only while the Trash is off; otherwise the earlier choice
        // stays.
        if (!m_settings.recycle) m_settings.wipe = m_wipe->isChecked();
        // Stores the index: 0 is one pass, 1 is three passes.
        m_settings.passes = m_passes->currentIndex();
        bool toTrash = m_settings.recycle;
        const bool wipe = !m_settings.recycle && m_settings.wipe;
        // A skipped dialog counts as already confirmed.
        bool confirmed = m_skipped;
        if (toTrash && !m_skipped) {
            // Still unknown: the work tries the Trash and asks before deleting anything
            // for good, as for an item the Trash refuses.
            if (!m_settings.canRecycle && !m_settings.canRecyclePending) {
                if (MsgText(QStringLiteral("Cannot move to the Trash (%1%2 does not have it!)\n\nDelete the file(s) "
                                           "for good instead? This cannot be undone.")
                                .arg(QString(), Decode(m_src)),
                            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this) != IDYES)
                    return;
                // The user agreed, so the items are deleted for good without another question.
                toTrash = false;
                confirmed = true;
            }
        } else if (wipe && !m_skipped) {
            if (MsgText(QStringLiteral("This will erase the contents of the files to prevent their recovery (see User's "
                                       "Guide for the limitations of this operation).\n\nWARNING: This operation CANNOT "
                                       "be UNDONE.\n\nAre you sure you want to wipe the contents of the selected files?"),
                        MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, this) != IDYES)
                return;
            confirmed = true;
        }
        // passes 1 (the "3 passes" item) gives Wipe3, and index 0 gives Wipe1.
        data->kind = !wipe ? FileOp::Delete : m_settings.passes == 1 ? FileOp::Wipe3 : FileOp::Wipe1;
        if (toTrash) data->flags |= FOF_ALLOWUNDO;
        // Once the user has agreed here, or the dialog was skipped, the work is flagged not to ask
        // again.
        if (confirmed) data->flags |= FOF_NOCONFIRMATION;
    } else {
        data->kind = m_command == Copy ? FileOp::Copy : FileOp::Move;
        // Copy and Move: the To mask is read first, and an unusable one stops here.
        if (!TypedNameMask(m_name, &data->nameMask, this)) return;
        // A relative destination lies in the source folder.
        QString to = m_to->text().trimmed();
        if (to.isEmpty()) {
            MsgText(QStringLiteral("Cannot %1 into the folder %2.").arg(verb, to), MB_OK | MB_ICONERROR, this);
            m_to->setFocus();
            return;
        }
        // Resolves against the source folder, with ~ standing for the home folder.
        if (!TypedFolder(to, m_src, &data->destination)) {
            MsgText(NotAFileNameText(), MB_OK | MB_ICONERROR, this);
            m_to->setFocus();
            m_to->selectAll();
            return;
        }
        // The To mask's history is updated before the policy check, so it is kept even when the
        // folder is refused.
        m_name->UpdateAndStore();
        // Outside the roots the policies allow: said here, so that another folder can
        // be typed (the work checks again where the folder really is).
        if (!Policies::Get().IsUnderRootNative(m_settings.rootSlot, data->destination)) {
            FileOp_ShowErrorMsg(this, FileOpErr::PolicyRoot, verb, Decode(data->destination));
            m_to->setFocus();
            m_to->selectAll();
            return;
        }
    }
    // An empty mask becomes "*.*", the same fallback as at the start. Delete never sets a mask, so
    // it always gets this one.
    if (data->nameMask.isEmpty()) data->nameMask = "*.*";
    // A rename with a runner works while the dialog stays open, and RenameFinished closes it.
    if (m_command == Rename && m_renameRunner) {
        // A rename already running ignores another OK.
        if (m_renaming) return;
        SetBusy(true);
        // The runner declined to start, so the dialog returns to editing.
        if (!m_renameRunner(std::move(data))) {
            SetBusy(false);
            FocusName();
        }
        return;
    }
    // Otherwise the data is kept in m_data, and the dialog closes.
    m_data = std::move(data);
    CResizingDialog::accept();
}

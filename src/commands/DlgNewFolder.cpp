/*
 * Turns a typed folder name or path into an absolute target and makes it on a background worker
 * while the dialog stays open. accept checks the text with Resolve, disables OK and hands Create
 * to the executor on its MayHang lane. The worker's Result comes back to Answer, which re-enables
 * OK and either records the new path and closes, or shows the reason and stays open. m_busy keeps
 * a second OK from starting while a request is out, and answered is emitted once each OK is
 * settled, whether by closing or by a message.
 */
#include "commands/DlgNewFolder.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/fileop/FileOpSys.h"
#include "nav/HistComboBox.h"
#include "panel/FolderModel.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

#include <sys/stat.h>

DlgNewFolder::Target DlgNewFolder::Resolve(const QString& typed, const QByteArray& folder) {
    Target t;
    // Blank or whitespace-only text is refused here, before any component is checked or the disk
    // is touched.
    if (typed.trimmed().isEmpty()) {
        t.problem = QStringLiteral("Please enter a name for the new folder to create.");
        return t;
    }
    const bool absolute = typed.startsWith(QLatin1Char('/'));
    // Every level is a name of its own: "." and ".." would lead somewhere else than typed.
    for (const QString& comp : typed.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString problem = FolderModel::CheckNewName(comp);
        if (!problem.isEmpty()) {
            t.problem = problem;
            return t;
        }
    }
    const QByteArray bytes = FileNameFromEdit(typed);
    // The base gets exactly one trailing slash so the prefix test below matches whole components
    // only: with folder "/home/u", "/home/user2" does not start with "/home/u/".
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    t.path = fileop::CleanAbsolute(absolute ? bytes : base + bytes);
    // selectName is the first component below the folder: "a/b/c" typed in "/home/u" gives path
    // "/home/u/a/b/c" and selectName "a". A path that cleans to somewhere outside the folder, or
    // to the folder itself, leaves it empty.
    if (t.path.size() > base.size() && t.path.startsWith(base)) {
        const QByteArray below = t.path.sliced(base.size());
        t.selectName = below.left(below.indexOf('/') < 0 ? below.size() : below.indexOf('/'));
    }
    return t;
}

DlgNewFolder::Result DlgNewFolder::Create(const QByteArray& path, int rootSlot) {
    Result r;
    struct stat st;
    // An existing directory is reported before the policy check; a path that exists as something
    // other than a directory goes on to the policy check and the create attempt.
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        r.outcome = Outcome::Exists;
        return r;
    }
    // A path outside the policy root of rootSlot is refused without creating anything.
    if (!Policies::Get().IsUnderRootNative(rootSlot, path)) {
        r.outcome = Outcome::OutsideRoots;
        return r;
    }
    r.error = fileop::CreateFolderEx(path);
    // CreateFolderEx's return value is kept as the error code; zero means the folder was made.
    r.outcome = r.error == 0 ? Outcome::Created : Outcome::Failed;
    return r;
}

DlgNewFolder::DlgNewFolder(const QString& currentText, const QByteArray& folder, int rootSlot, QByteArray* placement,
                           QWidget* parent, RegStore* store)
    : CResizingDialog(kResizeWidth, placement, parent), m_folder(folder), m_rootSlot(rootSlot) {
    setWindowTitle(QStringLiteral("New Folder"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* current = new QLineEdit(currentText, this);
    current->setReadOnly(true);
    form->addRow(QStringLiteral("Current folder:"), current);
    m_name = new CHistComboBox(this, store);
    m_name->Init(QStringLiteral("NewFolderMRU"), CHistComboBox::kDeleteKey);
    // The edit text is cleared after Init, so the box opens blank.
    m_name->setEditText({});
    m_name->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    form->addRow(QStringLiteral("Create subfolder:"), m_name);
    layout->addLayout(form);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DlgNewFolder::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DlgNewFolder::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &DlgNewFolder::helpRequested);
    connect(m_name, &CHistComboBox::enterPressed, this, &DlgNewFolder::accept);
    m_name->setFocus();
}

void DlgNewFolder::accept() {
    // While a create is on its way, further OKs, from the button or from Enter in the box, are
    // ignored.
    if (m_busy) return;
    const QString typed = m_name->Text();
    // The typed text goes into the history even when Resolve refuses it below.
    m_name->UpdateAndStore();
    const Target target = Resolve(typed, m_folder);
    if (!target.problem.isEmpty()) {
        const bool empty = typed.trimmed().isEmpty();
        // An empty name is told as information, an unusable name as an error.
        MsgText(target.problem, MB_OK | (empty ? MB_ICONINFORMATION : MB_ICONERROR), this);
        Q_EMIT answered();
        return;
    }
    m_busy = true;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    // The worker lambda captures copies of path and slot and never this, so it reads nothing from
    // the dialog while it runs; only the reply lambda reaches back to the dialog.
    const QByteArray path = target.path;
    const int slot = m_rootSlot;
    const Executor::Handle task = Executor::Current().Run(
        QStringLiteral("create folder ") + QFile::decodeName(path), Executor::Lane::MayHang,
        [path, slot](const Executor::Task&) { return Create(path, slot); }, this,
        [this, target, typed](const Result& r) { Answer(target, typed, r); });
    // If the executor could not start the task, the dialog is unlocked again and the executor's
    // reason shown, and answered is emitted as for any refused OK.
    if (!task) {
        m_busy = false;
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
        MsgText(task.Error(), MB_OK | MB_ICONERROR, this);
        Q_EMIT answered();
    }
}

void DlgNewFolder::Answer(const Target& target, const QString& typed, const Result& r) {
    m_busy = false;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
    // Every outcome but Created leaves the dialog open with OK enabled, so the name can be
    // corrected and OK pressed again.
    switch (r.outcome) {
        case Outcome::Created:
            m_created = target.path;
            m_select = target.selectName;
            // Calls the base accept directly; this class's own accept would resolve and start the
            // create again.
            CResizingDialog::accept();
            break;
        case Outcome::Exists:
            MsgText(QStringLiteral("The folder '%1' already exists.").arg(typed), MB_OK | MB_ICONINFORMATION, this);
            break;
        case Outcome::OutsideRoots:
            MsgText(QStringLiteral("The folder '%1' lies outside the folders the administrator allows.")
                        .arg(QFile::decodeName(target.path)),
                    MB_OK | MB_ICONERROR, this);
            break;
        case Outcome::Failed:
            MsgText(QStringLiteral("%1\n\n%2").arg(QFile::decodeName(target.path), SystemErrorText(r.error)),
                    MB_OK | MB_ICONERROR, this);
            break;
    }
    Q_EMIT answered();
}

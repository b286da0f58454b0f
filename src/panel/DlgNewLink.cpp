/*
 * A dialog that asks for a link name and the path the link points to, then makes a symbolic link
 * in the panel's folder. accept checks the typed text, then hands CreateLink to the executor's
 * MayHang lane and disables the dialog. Created runs with the result: on success it records the
 * name, stores the target history and closes the dialog; on failure it shows the error and sends
 * the focus back to the name. m_busy keeps a second accept from starting another link while one is
 * still running.
 */
#include "panel/DlgNewLink.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "nav/HistComboBox.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

DlgNewLink::DlgNewLink(const QByteArray& folder, const QString& target, QByteArray* placement, QWidget* parent,
                       RegStore* store)
    : CResizingDialog(kResizeWidth, placement, parent), m_folder(folder) {
    setWindowTitle(QStringLiteral("New Symbolic Link"));
    auto* layout = new QVBoxLayout(this);
    // Plain text, so a folder name that contains markup characters is shown exactly as it is.
    auto* where = new QLabel(QStringLiteral("In %1").arg(FileNameToEdit(folder)), this);
    where->setTextFormat(Qt::PlainText);
    layout->addWidget(where);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_target = new CHistComboBox(this, store);
    // Past targets are kept under "LinkTargetMRU" and offered again in the combo box.
    m_target->Init(QStringLiteral("LinkTargetMRU"), CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
    m_target->setEditText(target);
    form->addRow(QStringLiteral("Link &name:"), m_name);
    form->addRow(QStringLiteral("Points &to:"), m_target);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgNewLink::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgNewLink::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgNewLink::helpRequested);
    // Enter in the target box works the same way as OK.
    connect(m_target, &CHistComboBox::enterPressed, this, &DlgNewLink::accept);
    // The target's own name is the usual name of a link to it.
    const QString offered = FindLastPathComponent(RemoveBackSlash(target));
    // For example, a target of "/home/u/docs/" offers "docs". The root gives "/", which cannot be
    // a name, so the name field is left empty.
    if (offered != QLatin1String("/")) m_name->setText(offered);
    m_name->setFocus();
    m_name->selectAll();
}

void DlgNewLink::OnInitialLayout(QRect& r) {
    // The width is at least 60 average characters, so typical paths fit.
    r.setWidth(std::max(r.width(), m_name->fontMetrics().averageCharWidth() * 60));
}

int DlgNewLink::CreateLink(const QByteArray& folder, const QByteArray& name, const QByteArray& target) {
    // O_PATH opens the folder only to anchor symlinkat, without reading it, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // symlinkat never replaces: a name that exists gives EEXIST.
    const int rc = ::symlinkat(target.constData(), dir, name.constData());
    // errno is saved before close, which could overwrite it.
    const int error = rc == 0 ? 0 : errno;
    ::close(dir);
    return error;
}

void DlgNewLink::accept() {
    // A second OK while the worker is still running is ignored.
    if (m_busy) return;
    const QString nameText = m_name->text();
    const QString targetText = m_target->Text();
    bool nameOk = false, targetOk = false;
    // Both texts are converted before the checks; the ok flags tell whether each one maps to
    // file-name bytes.
    const QByteArray name = FileNameFromEdit(nameText, &nameOk);
    const QByteArray target = FileNameFromEdit(targetText, &targetOk);
    QString problem;
    // The order of the checks decides which message is shown: a missing or reserved name is
    // reported before a slash, a missing target, or text that cannot be encoded.
    if (nameText.isEmpty() || nameText == QLatin1String(".") || nameText == QLatin1String(".."))
        problem = QStringLiteral("Please type a name for the link.");
    else if (nameText.contains(QLatin1Char('/')))
        problem = QStringLiteral("A name cannot contain '/'.");
    else if (targetText.isEmpty())
        problem = QStringLiteral("Please type the path the link points to.");
    else if (!nameOk || !targetOk)
        problem = NotAFileNameText();
    if (!problem.isEmpty()) {
        // The focus goes to the target only when the target is what is missing and the name is
        // filled in; in every other case it goes to the name.
        MsgText(problem, MB_OK | MB_ICONEXCLAMATION, this);
        (targetText.isEmpty() && !nameText.isEmpty() ? static_cast<QWidget*>(m_target) : m_name)->setFocus();
        return;
    }
    // A copy is taken so that the worker lambda captures only values and never touches the dialog.
    const QByteArray folder = m_folder;
    // The work runs on a worker and returns the errno. The second lambda, tied to this dialog,
    // receives that errno in Created.
    const Executor::Handle task = Executor::Current().Run(
        QStringLiteral("new link ") + nameText, Executor::Lane::MayHang,
        [folder, name, target](const Executor::Task&) { return CreateLink(folder, name, target); }, this,
        [this, name](int error) { Created(name, error); });
    // The executor refused the task. m_busy is not set, so the dialog stays usable.
    if (!task) {
        MsgText(task.Error(), MB_OK | MB_ICONERROR, this);
        return;
    }
    m_busy = true;
    // The whole dialog is disabled until Created runs.
    setEnabled(false);
}

void DlgNewLink::Created(const QByteArray& name, int error) {
    m_busy = false;
    // The dialog is re-enabled before any message is shown, so the user can correct the input
    // afterwards.
    setEnabled(true);
    if (error == 0) {
        m_made = name;
        // The target goes into the history only when a link was actually made.
        m_target->UpdateAndStore();
        // This is the base class's accept, not the override, which would start another link.
        CResizingDialog::accept();
        return;
    }
    const QString shown = FileNameToEdit(name);
    // EEXIST gets its own wording, because symlinkat never replaces an existing name.
    if (error == EEXIST)
        MsgText(QStringLiteral("\"%1\" already exists in %2.\n\nPlease choose another name for the link.")
                    .arg(shown, FileNameToEdit(m_folder)),
                MB_OK | MB_ICONEXCLAMATION, this);
    else
        MsgText(QStringLiteral("Cannot create the link \"%1\":\n\n%2").arg(shown, SystemErrorText(error)),
                MB_OK | MB_ICONERROR, this);
    m_name->setFocus();
    m_name->selectAll();
}

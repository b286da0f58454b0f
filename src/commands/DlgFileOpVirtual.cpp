/*
 * Builds a confirmation dialog for Copy, Move or Delete on items that are not in a file-system
 * folder. It shows the selection text, the source folder and, except for Delete, the target
 * folder, and none of them can be edited. OK and Cancel only close the dialog with the matching
 * result, and Help is passed on as helpRequested; the caller reads the result and does the work.
 */
#include "commands/DlgFileOpVirtual.h"

#include "commands/DlgFileOp.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DlgFileOpVirtual::DlgFileOpVirtual(int command, const QString& selection, int count,
                                   const QString& fromFolder, const QString& toFolder,
                                   QByteArray* placement, QWidget* parent)
    : CResizingDialog(kResizeWidth, placement, parent),
      m_selectionText(DlgFileOp::SelectionTextOf(selection, count)) {
    // Delete has no destination, so m_to stays null for it and the source row reads "In Folder"
    // instead of "From Folder".
    const bool del = command == DlgFileOp::Delete;
    setWindowTitle(DlgFileOp::Title(command));
    setWindowIcon(QIcon::fromTheme(DlgFileOp::IconName(command)));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* sel = new QLabel(m_selectionText, this);
    sel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Selection:"), sel);
    m_from = new QLineEdit(fromFolder, this);
    m_from->setReadOnly(true);
    form->addRow(del ? QStringLiteral("In &Folder:") : QStringLiteral("&From Folder:"), m_from);
    if (!del) {
        m_to = new QLineEdit(toFolder, this);
        m_to->setReadOnly(true);
        form->addRow(QStringLiteral("&To Folder:"), m_to);
    }
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgFileOpVirtual::helpRequested);
    // Focus starts on OK because nothing can be typed here.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

/*
 * A modeless Select dialog that selects or deselects items in whichever view activeView returns at
 * the moment a button is pressed. Select, Deselect and Enter in the mask box go through Apply,
 * which checks the Files and Folders boxes and the mask before calling Run; Select All and
 * Deselect All call Run with "*" on both kinds. Run has the view match the mask and shows the
 * count in the result line, or a message when nothing matched. Closing stores the two boxes in the
 * options and the mask in its history.
 */
#include "commands/DlgSelect.h"

#include "app/AppOpts.h"
#include "corelib/Filter.h"
#include "corelib/Msg.h"
#include "nav/HistComboBox.h"
#include "panel/ShellView.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DlgSelect::DlgSelect(std::function<iShellView*()> activeView, AppOpts2* opts, QByteArray* placement,
                     QWidget* parent, RegStore* store)
    : CResizingDialog(kResizeWidth, placement, parent), m_activeView(std::move(activeView)), m_opts(opts) {
    setWindowTitle(QStringLiteral("Select"));
    // With WA_DeleteOnClose the dialog frees itself when closed, so no pointer to it may be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("&Mask"), this);
    auto* inGroup = new QVBoxLayout(group);
    m_mask = new CHistComboBox(group, store);
    m_mask->Init(QStringLiteral("SelectMRU"), CHistComboBox::kDeleteKey);
    inGroup->addWidget(m_mask);
    m_files = new QCheckBox(QStringLiteral("&Apply to files"), group);
    m_folders = new QCheckBox(QStringLiteral("Apply to &Folders"), group);
    // Without an options object both boxes start checked.
    m_files->setChecked(!m_opts || m_opts->IsOn(AppOpts2::kSelectFiles));
    m_folders->setChecked(!m_opts || m_opts->IsOn(AppOpts2::kSelectFolders));
    inGroup->addWidget(m_files);
    inGroup->addWidget(m_folders);
    layout->addWidget(group);
    m_result = new QLabel(this);
    m_result->setTextFormat(Qt::PlainText);
    layout->addWidget(m_result);

    auto* buttons = new QGridLayout;
    const auto button = [this](const char* text) { return new QPushButton(QString::fromUtf8(text), this); };
    QPushButton* select = button("&Select");
    QPushButton* deselect = button("&Deselect");
    QPushButton* all = button("Selec&t All");
    QPushButton* none = button("D&eselect All");
    QPushButton* close = button("&Close");
    QPushButton* help = button("&Help");
    // Select is the default button; Enter in the mask box is also tied to Apply(true) below.
    select->setDefault(true);
    buttons->addWidget(select, 0, 0);
    buttons->addWidget(deselect, 0, 1);
    buttons->addWidget(close, 0, 2);
    buttons->addWidget(all, 1, 0);
    buttons->addWidget(none, 1, 1);
    buttons->addWidget(help, 1, 2);
    layout->addLayout(buttons);
    connect(select, &QPushButton::clicked, this, [this] { Apply(true); });
    connect(deselect, &QPushButton::clicked, this, [this] { Apply(false); });
    connect(all, &QPushButton::clicked, this, [this] { ApplyAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { ApplyAll(false); });
    connect(close, &QPushButton::clicked, this, &DlgSelect::reject);
    connect(help, &QPushButton::clicked, this, &DlgSelect::helpRequested);
    connect(m_mask, &CHistComboBox::enterPressed, this, [this] { Apply(true); });
    m_mask->setFocus();
}

QString DlgSelect::ResultText() const { return m_result->text(); }

int DlgSelect::Apply(bool select) {
    // With neither box checked the user is told and no matching runs.
    if (!m_files->isChecked() && !m_folders->isChecked()) {
        MsgText(QStringLiteral("Please select at least one of the options: Apply to files and/or Apply to folders."),
                MB_OK | MB_ICONEXCLAMATION, this);
        return 0;
    }
    // The mask is stored in the history before the blank check; a blank mask then returns 0 with
    // no message at all.
    m_mask->UpdateAndStore();
    const QString mask = m_mask->Text();
    if (mask.trimmed().isEmpty()) return 0;
    return Run(mask, m_files->isChecked(), m_folders->isChecked(), select);
}

// Uses "*" on both files and folders, whatever the two boxes say.
int DlgSelect::ApplyAll(bool select) { return Run(QStringLiteral("*"), true, true, select); }

int DlgSelect::Run(const QString& mask, bool files, bool folders, bool select) {
    iShellView* view = m_activeView ? m_activeView() : nullptr;
    // With no active view the count is 0, so the same no-match message appears.
    const int count = view ? view->SelectByMask(Filter(mask, {}, QStringLiteral(";")), files, folders, select) : 0;
    if (count == 0) {
        MsgText(QStringLiteral("This folder contains no files matching the mask '%1'!").arg(mask),
                MB_OK | MB_ICONEXCLAMATION, this);
        return 0;
    }
    // view is non-null here, since count is non-zero only when a view answered; the total is read
    // from the view after the change.
    m_result->setText(QStringLiteral("%1 %2 objects. Total selected: %3")
                          .arg(select ? QStringLiteral("Selected") : QStringLiteral("Deselected"))
                          .arg(count)
                          .arg(view->SelectedCount()));
    return count;
}

void DlgSelect::reject() {
    // opts may be null; the boxes' states are then simply not kept.
    if (m_opts) {
        m_opts->SetBit(AppOpts2::kSelectFiles, m_files->isChecked());
        m_opts->SetBit(AppOpts2::kSelectFolders, m_folders->isChecked());
    }
    m_mask->UpdateAndStore();
    // The base reject closes the dialog, and WA_DeleteOnClose then deletes it.
    CResizingDialog::reject();
}

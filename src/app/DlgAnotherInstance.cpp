/*
 * Builds the dialog shown at a start while another window exists, reads back its two answers and
 * writes them into the options. The caller presets the radios from the stored kUseExistingWindow
 * bit, runs the dialog, takes Result after acceptance and passes it to the static Apply, which
 * needs no dialog of its own.
 */
#include "app/DlgAnotherInstance.h"

#include "app/AppOpts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

DlgAnotherInstance::DlgAnotherInstance(bool useExistingPreset, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAnotherInstance"));
    setWindowTitle(QStringLiteral("Veltrane"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Another window of Veltrane already exists:"), this));
    auto* group = new QGroupBox(QStringLiteral("What would you like to do?"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_newWindow = new QRadioButton(QStringLiteral("Create a &new window"), group);
    m_existing = new QRadioButton(QStringLiteral("Switch to the existing window"), group);
    groupLayout->addWidget(m_newWindow);
    groupLayout->addWidget(m_existing);
    layout->addWidget(group);
    m_dontAsk = new QCheckBox(QStringLiteral("In the future, always perform this action without asking me"), this);
    layout->addWidget(m_dontAsk);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    (useExistingPreset ? m_existing : m_newWindow)->setChecked(true);
    // The dialog keeps its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

DlgAnotherInstance::Choice DlgAnotherInstance::Result() const {
    return {m_existing->isChecked(), m_dontAsk->isChecked()};
}

void DlgAnotherInstance::Apply(AppOpts& opts, const Choice& choice) {
    opts.SetBit(AppOpts::kUseExistingWindow, choice.useExisting);
    // The prompt bit is only ever set here, never cleared, so an unchecked box leaves an earlier
    // "don't ask" choice in place.
    if (choice.dontAsk) opts.SetBit(AppOpts::kNoAnotherInstancePrompt, true);
}

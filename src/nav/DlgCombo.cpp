/*
 * A prompt dialog built around one history box: the constructor lays out the prompt label, the box
 * with its history value, an optional note and the buttons, and accept stores the answer in the
 * history before closing. Enter in the box closes the dialog the same way OK does.
 */
#include "nav/DlgCombo.h"

#include "nav/HistComboBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DlgCombo::DlgCombo(const Texts& texts, const QString& initial, QWidget* parent, RegStore* store)
    : QDialog(parent) {
    setWindowTitle(texts.caption);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(texts.prompt, this);
    layout->addWidget(prompt);
    m_box = new CHistComboBox(this, store);
    // The widgets get object names ("box", "note") that findChild can look up.
    m_box->setObjectName(QStringLiteral("box"));
    m_box->setMinimumWidth(320);
    m_box->Init(texts.history, CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
    m_box->setEditText(initial);
    // The initial text is selected, so typing replaces it.
    if (QLineEdit* edit = m_box->lineEdit()) edit->selectAll();
    // With the box as buddy, the label's mnemonic moves focus to the box.
    prompt->setBuddy(m_box);
    layout->addWidget(m_box);
    if (!texts.note.isEmpty()) {
        auto* note = new QLabel(texts.note, this);
        note->setObjectName(QStringLiteral("note"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgCombo::helpRequested);
    connect(m_box, &CHistComboBox::enterPressed, this, &QDialog::accept);
    layout->addWidget(buttons);
    m_box->setFocus();
}

QString DlgCombo::Text() const { return m_box->Text(); }

void DlgCombo::accept() {
    // The history is stored before closing; Cancel goes to reject and records nothing.
    m_box->UpdateAndStore();
    QDialog::accept();
}

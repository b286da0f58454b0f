/*
 * Builds the modeless find-and-replace dialog of one DlgQuickEdit. Its boxes start from the host's
 * editor options, the saved histories and the editor's selection. Its buttons call back into the
 * editor, which does all searching and replacing. Replace first pushes the dialog's find text and
 * case setting into the editor's find state, because the editor replaces only a selection that
 * matches that state. done writes the histories and options back, tells the host, and schedules
 * the dialog's deletion, so each close ends this dialog.
 */
#include "tools/DlgQE_Find.h"

#include "app/AppOpts.h"
#include "nav/HistComboBox.h"
#include "tools/DlgQuickEdit.h"
#include "tools/QEHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DlgQE_Find::DlgQE_Find(DlgQuickEdit& editor, iQEHost& host)
    : CResizingDialog(kResizeWidth, host.FindPlacement(), &editor), m_editor(editor), m_host(host) {
    setObjectName(QStringLiteral("DlgQE_Find"));
    setModal(false);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    setWindowTitle(QStringLiteral("Find text"));

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* group = new QGroupBox(QStringLiteral("Fi&nd what:"), this);
    auto* grid = new QVBoxLayout(group);
    m_findBox = new CHistComboBox(group);
    m_findBox->setObjectName(QStringLiteral("FindBox"));
    // These history keys are the ones the editor's constructor loads to seed F3 and F7 before this
    // dialog is ever opened.
    m_findBox->Init(QStringLiteral("QEFindMRU"), CHistComboBox::kDeleteKey);
    grid->addWidget(m_findBox);
    m_matchCase = new QCheckBox(QStringLiteral("Match &case"), group);
    grid->addWidget(m_matchCase);
    m_replaceOn = new QCheckBox(QStringLiteral("Re&place with:"), group);
    grid->addWidget(m_replaceOn);
    m_replaceBox = new CHistComboBox(group);
    m_replaceBox->setObjectName(QStringLiteral("ReplaceBox"));
    m_replaceBox->Init(QStringLiteral("QEReplaceMRU"), CHistComboBox::kDeleteKey);
    grid->addWidget(m_replaceBox);
    left->addWidget(group);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    left->addWidget(m_status);
    left->addStretch(1);
    top->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    m_findNext = new QPushButton(QStringLiteral("&Find Next"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    m_replace = new QPushButton(QStringLiteral("&Replace"), this);
    m_replaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    for (QPushButton* b : {m_findNext, m_close, help, m_replace, m_replaceAll}) buttons->addWidget(b);
    buttons->addStretch(1);
    top->addLayout(buttons);
    // Find Next is the default button, so Enter in the dialog runs it.
    m_findNext->setDefault(true);

    const AppOpts2& o = m_host.EditorOpts();
    m_matchCase->setChecked(o.IsOn(QEOpt::kFindMatchCase));
    m_replaceOn->setChecked(o.IsOn(QEOpt::kFindReplaceOn));
    // done records whether the replace box was left empty, and this keeps it empty the next time.
    if (o.IsOn(QEOpt::kFindReplaceEmpty)) m_replaceBox->setEditText(QString());
    // A selection seeds the find box with its first line, up to a tab.
    const QTextCursor c = m_editor.Edit()->textCursor();
    if (c.hasSelection()) m_findBox->setEditText(QESearch::SeedText(c.selectedText()));
    // Sets the replace controls once here, before the toggled connection below exists.
    UpdateReplaceControls();

    connect(m_replaceOn, &QCheckBox::toggled, this, &DlgQE_Find::UpdateReplaceControls);
    connect(m_findNext, &QPushButton::clicked, this, &DlgQE_Find::FindNext);
    connect(m_replace, &QPushButton::clicked, this, &DlgQE_Find::Replace);
    connect(m_replaceAll, &QPushButton::clicked, this, &DlgQE_Find::ReplaceAll);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { m_host.ShowHelp(DlgQuickEdit::kFindHelpContext); });
    // Enter in the find box also runs Find Next.
    connect(m_findBox, &CHistComboBox::enterPressed, this, &DlgQE_Find::FindNext);
}

void DlgQE_Find::UpdateTitle(const QString& name) {
    // m_titled makes the first call always set the title: m_name starts empty, so an untitled
    // editor's first (empty) name would otherwise match it and be skipped. An untitled editor gets
    // "Find text in Untitled".
    if (m_titled && name == m_name) return;
    m_titled = true;
    m_name = name;
    setWindowTitle(QStringLiteral("Find text in %1").arg(name.isEmpty() ? QStringLiteral("Untitled") : name));
}

QString DlgQE_Find::StatusText() const { return m_status->text(); }

// The replace box and both replace buttons follow the check box.
void DlgQE_Find::UpdateReplaceControls() {
    const bool on = m_replaceOn->isChecked();
    m_replaceBox->setEnabled(on);
    m_replace->setEnabled(on);
    m_replaceAll->setEnabled(on);
}

bool DlgQE_Find::DoFindNext() {
    // Clears the count left by an earlier Replace All.
    m_status->clear();
    const QString text = m_findBox->Text();
    // Empty find text beeps without touching the editor.
    if (text.isEmpty()) {
        QApplication::beep();
        return false;
    }
    // The editor itself selects the match and handles the wrap question; on false, focus stays
    // where it is.
    if (!m_editor.FindNext(text, m_matchCase->isChecked())) return false;
    // With replacing on, focus moves to Replace, so the next key press replaces the match just
    // selected.
    if (m_replaceOn->isChecked()) m_replace->setFocus();
    return true;
}

void DlgQE_Find::FindNext() { DoFindNext(); }

void DlgQE_Find::Replace() {
    m_status->clear();
    // This must come first: ReplaceSelection compares the selection with the editor's stored find
    // text and case, which may still hold an earlier search.
    m_editor.SetFindState(m_findBox->Text(), m_matchCase->isChecked());
    // Only a match is replaced; anything else selected is passed over by Find Next.
    if (m_editor.ReplaceSelection(m_replaceBox->Text())) {
        // After a replacement it finds the next match and keeps focus on Replace for repeated
        // presses. Without one, the press only finds the next match, which the next press can
        // replace.
        DoFindNext();
        m_replace->setFocus();
        return;
    }
    DoFindNext();
}

void DlgQE_Find::ReplaceAll() {
    m_status->clear();
    const QString text = m_findBox->Text();
    if (text.isEmpty()) {
        QApplication::beep();
        return;
    }
    // The editor returns how many matches it replaced; 0 beeps and leaves the status empty.
    const qsizetype n = m_editor.ReplaceAll(text, m_replaceBox->Text(), m_matchCase->isChecked());
    if (n == 0) {
        QApplication::beep();
        return;
    }
    m_status->setText(QStringLiteral("%1 occurrance(s) have been replaced.").arg(n));
    // Focus moves to Close once the count is shown.
    m_close->setFocus();
}

void DlgQE_Find::changeEvent(QEvent* e) {
    CResizingDialog::changeEvent(e);
    // Find Next is made the default button again each time the dialog becomes active.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) m_findNext->setDefault(true);
}

void DlgQE_Find::done(int result) {
    // The histories are stored on every close, whichever button or key closed the dialog.
    m_findBox->UpdateAndStore();
    m_replaceBox->UpdateAndStore();
    AppOpts2& o = m_host.EditorOpts();
    o.SetBit(QEOpt::kFindMatchCase, m_matchCase->isChecked());
    o.SetBit(QEOpt::kFindReplaceOn, m_replaceOn->isChecked());
    // Read by the constructor of the next Find dialog to open with an empty replace box.
    o.SetBit(QEOpt::kFindReplaceEmpty, m_replaceBox->Text().isEmpty());
    m_host.StoreEditorOpts();
    // The host hears of the placement change only after the base done has finished.
    CResizingDialog::done(result);
    m_host.PlacementsChanged();
    m_editor.activateWindow();
    // The dialog deletes itself after this returns to the event loop, so each Find command after a
    // close builds a new one.
    deleteLater();
}

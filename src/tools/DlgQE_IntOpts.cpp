/*
 * Edits the editor options in AppOpts2 in place. Choosing a font and toggling a custom font write
 * to the options and emit fontsChanged at once. done copies every control's state back into the
 * options on close. ChooseFont calls m_choose, which defaults to QFontDialog and can be swapped
 * through SetFontChooser, starting from the stored font or a system font. Checking a custom font
 * with none stored opens the chooser first, and cancelling it turns the check box off again
 * without a second toggle.
 */
#include "tools/DlgQE_IntOpts.h"

#include "app/AppOpts.h"
#include "tools/DlgQuickEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

DlgQE_IntOpts::DlgQE_IntOpts(AppOpts2& opts, QWidget* parent) : QDialog(parent), m_opts(opts) {
    setObjectName(QStringLiteral("DlgQE_IntOpts"));
    setWindowTitle(QStringLiteral("Options for Internal Quick Editor"));
    // The default chooser runs QFontDialog. Cancel gives nullopt, and for the fixed font only
    // monospaced fonts are listed.
    m_choose = [this](const QFont& start, bool fixedOnly) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, start, this, QString(),
                                             fixedOnly ? QFontDialog::MonospacedFonts : QFontDialog::FontDialogOptions());
        if (!ok) return std::nullopt;
        return f;
    };

    auto* grid = new QGridLayout(this);
    m_var = new QCheckBox(QStringLiteral("Use custom v&ariable width font"), this);
    m_varFont = new QPushButton(QStringLiteral("&Choose font"), this);
    m_fixed = new QCheckBox(QStringLiteral("Use custom f&ixed width font"), this);
    m_fixedFont = new QPushButton(QStringLiteral("C&hoose font"), this);
    grid->addWidget(m_var, 0, 0);
    grid->addWidget(m_varFont, 0, 1);
    grid->addWidget(m_fixed, 1, 0);
    grid->addWidget(m_fixedFont, 1, 1);
    auto* typeLabel = new QLabel(QStringLiteral("&Default type for new text files:"), this);
    m_type = new QComboBox(this);
    // Six entries in index order. DefQE_Type stores this index, 0 to 5, which the editor maps to a
    // text format.
    m_type->addItems({QStringLiteral("ANSI"), QStringLiteral("Unicode"), QStringLiteral("Unicode B.E."),
                      QStringLiteral("UTF-8"), QStringLiteral("UTF-8 (UNIX)"), QStringLiteral("UNIX")});
    typeLabel->setBuddy(m_type);
    grid->addWidget(typeLabel, 2, 0);
    grid->addWidget(m_type, 2, 1);
    m_esc = new QCheckBox(QStringLiteral("Allow &Esc key to close Quick Editor window"), this);
    m_warn = new QCheckBox(QStringLiteral("Warn is opening a &write-protected file"), this);
    grid->addWidget(m_esc, 3, 0, 1, 2);
    grid->addWidget(m_warn, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    buttons->addWidget(close);
    buttons->addWidget(help);
    grid->addLayout(buttons, 5, 0, 1, 2);
    // Close is the default button, so Enter closes the dialog.
    close->setDefault(true);

    m_var->setChecked(m_opts.IsOn(QEOpt::kCustomVarFont));
    m_fixed->setChecked(m_opts.IsOn(QEOpt::kCustomFixedFont));
    // A stored value out of range shows as the first entry: 9 shows "ANSI".
    m_type->setCurrentIndex(m_opts.v.DefQE_Type <= 5 ? int(m_opts.v.DefQE_Type) : 0);
    m_esc->setChecked(m_opts.IsOn(QEOpt::kEscCloses));
    // The check box shows whether the warning is on, while the option stores that it is off, so
    // the value is inverted here and in done.
    m_warn->setChecked(!m_opts.IsOn(QEOpt::kNoWriteProtectWarning));
    // The font buttons are enabled only with their check boxes, set before the toggled connections
    // below exist.
    UpdateButtons();

    connect(m_var, &QCheckBox::toggled, this, [this](bool on) { OnCustomToggled(false, on); });
    connect(m_fixed, &QCheckBox::toggled, this, [this](bool on) { OnCustomToggled(true, on); });
    connect(m_varFont, &QPushButton::clicked, this, [this] { ChooseFont(false); });
    connect(m_fixedFont, &QPushButton::clicked, this, [this] { ChooseFont(true); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Help only goes out as a signal; the dialog shows nothing itself.
    connect(help, &QPushButton::clicked, this, &DlgQE_IntOpts::helpRequested);
}

void DlgQE_IntOpts::UpdateButtons() {
    m_varFont->setEnabled(m_var->isChecked());
    m_fixedFont->setEnabled(m_fixed->isChecked());
}

bool DlgQE_IntOpts::ChooseFont(bool fixed) {
    // A reference into the options, so a chosen font is written into them right away, not on
    // close.
    QString& stored = fixed ? m_opts.v.QE_FontFixed : m_opts.v.QE_FontVar;
    QFont start = QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // A stored font string, when there is one, replaces the system font as the starting choice.
    if (!stored.isEmpty()) start.fromString(stored);
    const std::optional<QFont> f = m_choose(start, fixed);
    if (!f) return false;
    // Kept in QFont::toString form, which the editor's ApplyFont reads back with fromString.
    stored = f->toString();
    Q_EMIT fontsChanged();
    return true;
}

void DlgQE_IntOpts::OnCustomToggled(bool fixed, bool on) {
    const QString& stored = fixed ? m_opts.v.QE_FontFixed : m_opts.v.QE_FontVar;
    QCheckBox* box = fixed ? m_fixed : m_var;
    // Checking with no font chosen yet asks for one; cancelling unchecks again.
    if (on && stored.isEmpty() && !ChooseFont(fixed)) {
        // The blocker keeps this uncheck from re-entering OnCustomToggled through the toggled
        // signal.
        const QSignalBlocker block(box);
        box->setChecked(false);
        on = false;
    }
    // The bit is set at once, so listeners of fontsChanged see the new choice while the dialog is
    // still open.
    m_opts.SetBit(fixed ? QEOpt::kCustomFixedFont : QEOpt::kCustomVarFont, on);
    UpdateButtons();
    Q_EMIT fontsChanged();
}

void DlgQE_IntOpts::done(int result) {
    // Every control is copied again, so the options match the dialog however it closes.
    m_opts.SetBit(QEOpt::kCustomVarFont, m_var->isChecked());
    m_opts.SetBit(QEOpt::kCustomFixedFont, m_fixed->isChecked());
    // currentIndex is -1 when nothing is selected, so it is clamped to 0.
    m_opts.v.DefQE_Type = quint32(std::max(0, m_type->currentIndex()));
    m_opts.SetBit(QEOpt::kEscCloses, m_esc->isChecked());
    m_opts.SetBit(QEOpt::kNoWriteProtectWarning, !m_warn->isChecked());
    QDialog::done(result);
}

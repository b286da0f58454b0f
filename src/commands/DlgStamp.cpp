/*
 * Builds the Stamp dialog from the selection and the given settings. On OK it checks the date and
 * time texts and requires at least one of Accessed and Modified. When stamp::ConfirmText returns a
 * question, the user must answer Yes. Only then does it fill the stamp::Options and a FileOpData,
 * which the caller reads through EngineOptions and TakeData. Until OK passes every check, those
 * results keep their earlier values.
 */
#include "commands/DlgStamp.h"

#include "commands/DlgFileOp.h"
#include "corelib/Msg.h"
#include "nav/HistComboBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

DlgStamp::DlgStamp(const QByteArray& srcFolder, std::vector<QByteArray> names, const Settings& settings,
                   const stamp::LocaleFormat& format, QByteArray* placement, QWidget* parent, RegStore* store)
    : CResizingDialog(kResizeWidth, placement, parent), m_src(srcFolder), m_names(std::move(names)),
      m_settings(settings), m_format(format) {
    setWindowTitle(DlgFileOp::Title(Cmd::Stamp));
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // With one item the label shows its name; with several, SelectionTextOf gets an empty name and
    // only the count.
    const bool one = m_names.size() == 1;
    auto* selection =
        new QLabel(DlgFileOp::SelectionTextOf(one ? QFile::decodeName(m_names.front()) : QString(), qsizetype(m_names.size())), this);
    selection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A single item is labelled Folder or File by settings.folders, not by looking at the item
    // itself.
    form->addRow(one ? (settings.folders ? QStringLiteral("Folder:") : QStringLiteral("File:")) : QStringLiteral("Selection:"),
                 selection);
    auto* in = new QLineEdit(QFile::decodeName(m_src), this);
    in->setReadOnly(true);
    form->addRow(QStringLiteral("In folder:"), in);

    m_subfolders = new QCheckBox(QStringLiteral("&Include subfolders"), this);
    m_subfolders->setChecked(settings.subfolders);
    // Files alone have nothing inside them; the choice is kept for the next folder.
    m_subfolders->setEnabled(settings.folders > 0 || settings.files == 0);
    layout->addWidget(m_subfolders);

    auto* when = new QFormLayout;
    layout->addLayout(when);
    // Writes each created box and hint through the out-pointers, so m_date, m_time and their hints
    // are set before accept reads them. The edit text is cleared, so each box starts empty.
    const auto historyRow = [&](const QString& label, const QString& mru, const QString& hint, CHistComboBox** box,
                                QLabel** hintLabel) {
        auto* row = new QHBoxLayout;
        *box = new CHistComboBox(this, store);
        (*box)->Init(mru, 0x4000001);
        (*box)->setEditText(QString());
        *hintLabel = new QLabel(hint, this);
        (*hintLabel)->setEnabled(false);  // a hint, not a value
        row->addWidget(*box, 1);
        row->addWidget(*hintLabel);
        auto* l = new QLabel(label, this);
        l->setBuddy(*box);
        when->addRow(l, row);
    };
    historyRow(QStringLiteral("New &Date:"), QStringLiteral("StampDateMRU"), stamp::DateHint(format), &m_date, &m_dateHint);
    historyRow(QStringLiteral("New &Time:"), QStringLiteral("StampTimeMRU"), stamp::TimeHint(format), &m_time, &m_timeHint);

    auto* group = new QGroupBox(QStringLiteral("Apply to the attributes:"), this);
    auto* boxes = new QHBoxLayout(group);
    m_created = new QCheckBox(QStringLiteral("&Created"), group);
    // Shown, so that its absence is explained rather than puzzling.
    m_created->setChecked(false);
    // Always unchecked and disabled, and accept never reads it, so the options never ask for a
    // created time.
    m_created->setEnabled(false);
    m_created->setToolTip(stamp::CreatedRefusal());
    m_accessed = new QCheckBox(QStringLiteral("&Accessed"), group);
    m_accessed->setChecked(settings.accessed);
    m_modified = new QCheckBox(QStringLiteral("&Modified"), group);
    m_modified->setChecked(settings.modified);
    boxes->addWidget(m_created);
    boxes->addWidget(m_accessed);
    boxes->addWidget(m_modified);
    boxes->addStretch();
    layout->addWidget(group);
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgStamp::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgStamp::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgStamp::helpRequested);
    m_time->setFocus();
}

void DlgStamp::accept() {
    // Runs before any check, so it happens even when OK is then refused.
    m_date->UpdateAndStore();
    m_time->UpdateAndStore();
    m_settings.subfolders = m_subfolders->isChecked();
    m_settings.accessed = m_accessed->isChecked();
    m_settings.modified = m_modified->isChecked();

    stamp::Options o;
    // Each parser returns an empty word when its text is accepted, and the offending word
    // otherwise. When both fail, the date's word is the one reported.
    const QString dateWord = stamp::ParseDate(m_date->Text(), m_format, &o.date);
    const QString timeWord = stamp::ParseTime(m_time->Text(), m_format, &o.time);
    if (!dateWord.isEmpty() || !timeWord.isEmpty()) {
        MsgText(stamp::InvalidText(dateWord.isEmpty() ? timeWord : dateWord), MB_OK | MB_ICONEXCLAMATION, this);
        // Focus goes to the box whose word was shown: the date if it failed, otherwise the time.
        CHistComboBox* box = dateWord.isEmpty() ? m_time : m_date;
        box->setFocus();
        box->lineEdit()->selectAll();
        return;
    }
    // Both texts parsed without error but gave no value, for example both boxes left empty.
    if (!o.date && !o.time) {
        MsgText(QStringLiteral("Please enter a new date, a new time or both."), MB_OK | MB_ICONEXCLAMATION, this);
        m_time->setFocus();
        return;
    }
    if (!m_settings.accessed && !m_settings.modified) {
        MsgText(QStringLiteral("Please choose the times to change: Accessed, Modified or both."), MB_OK | MB_ICONEXCLAMATION,
                this);
        return;
    }
    // An empty confirm text means no question is asked. Any answer but Yes leaves the dialog open
    // with nothing recorded.
    const QString confirm = stamp::ConfirmText(m_settings.files, m_settings.folders);
    if (!confirm.isEmpty() && MsgText(confirm, MB_YESNO | MB_ICONEXCLAMATION, this) != IDYES) return;

    // Options are stored only past every check, so an early return leaves EngineOptions as it was.
    o.subfolders = m_settings.subfolders;
    o.accessed = m_settings.accessed;
    o.modified = m_settings.modified;
    m_options = o;
    // The job data carries only the verb, the folder and the names; the date, time and choices
    // travel in m_options.
    auto data = std::make_unique<FileOpData>();
    data->verb = DlgFileOp::Verb(Cmd::Stamp);
    data->srcFolder = m_src;
    data->names = m_names;
    m_data = std::move(data);
    CResizingDialog::accept();
}

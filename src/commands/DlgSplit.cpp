/*
 * Builds the Split and Merge dialog and turns its controls into a FileOpData for the splitmerge
 * engine. The constructor picks the selection text and a starting name mask from the names, and a
 * single folder disables the dialog. For Split it adds a segment size with a unit, a fraction menu
 * and a read-only preview. m_takenBytes keeps the byte size last taken from the controls so a unit
 * change can re-express it, m_updating keeps ShowSize's own edits from counting as user edits, and
 * m_sizeEdited stops SetFreeSpace from overwriting a size the user chose. accept checks size, mask
 * and folder, then stores the settings and the operation.
 */
#include "commands/DlgSplit.h"

#include "commands/DlgFileOp.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/fileop/NameMask.h"
#include "nav/HistComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using namespace splitmerge;

DlgSplit::DlgSplit(int command, const QByteArray& srcFolder, std::vector<QByteArray> names, const QByteArray& destination,
                   const Settings& settings, QByteArray* placement, QWidget* parent, RegStore* store)
    : CResizingDialog(kResizeWidth, placement, parent), m_command(command), m_merge(command == Cmd::Merge),
      m_src(srcFolder), m_names(std::move(names)), m_settings(settings) {
    setWindowTitle(DlgFileOp::Title(command));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // A single selected folder cannot be split or merged: m_canRun false keeps OK disabled, and
    // accept returns at once.
    const bool one = m_names.size() == 1;
    const bool folder = one && settings.oneFolder;
    m_canRun = !folder;
    QString label = QStringLiteral("Selection:");
    QString text = QStringLiteral("%1 objects").arg(m_names.size());
    // Starting mask: the one name itself, or what MergedMask makes of several names.
    QByteArray mask = one ? m_names.front() : MergedMask(m_names);
    if (folder) {
        label = QStringLiteral("Folder:");
        text = QStringLiteral("Cannot %1 a folder!").arg(DlgFileOp::Verb(command));
    } else if (one && m_merge) {
        label = QStringLiteral("Segments of:");
        // Merging one file: both the mask and the shown text come from StripNumericExt of that
        // name.
        mask = StripNumericExt(m_names.front());
        text = QFile::decodeName(mask);
    } else if (one) {
        label = QStringLiteral("File:");
        text = QFile::decodeName(m_names.front());
    } else if (m_merge) {
        // Several names to merge pass through ReduceMergeList before MergedMask.
        mask = MergedMask(ReduceMergeList(m_names));
    }
    // Falls back to "*.*" when no mask came out, so the Rename To box never starts empty.
    if (mask.isEmpty()) mask = "*.*";
    m_selection = new QLabel(text, this);
    m_selection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, m_selection);
    auto* from = new QLineEdit(QFile::decodeName(m_src), this);
    from->setReadOnly(true);
    form->addRow(QStringLiteral("&From Folder:"), from);

    // An empty destination means the source folder.
    m_to = DlgFileOp::AddToFolderRow(this, form, destination.isEmpty() ? m_src : destination);
    m_name = new CHistComboBox(this, store);
    m_name->Init(QStringLiteral("RenameToMRU"), 0x4000001);
    m_name->setEditText(FileNameToEdit(mask));
    form->addRow(QStringLiteral("&Rename To:"), m_name);

    if (!m_merge) {
        auto* sizeRow = new QHBoxLayout;
        m_size = new CHistComboBox(this, store);
        m_size->Init(QStringLiteral("SplitSizeMRU"), 0x4000001);
        m_unit = new QComboBox(this);
        // One entry per unit from kBytes to kGB, so a unit's combo index equals its value;
        // ShownBytes and ShowSize rely on that.
        for (int u = kBytes; u <= kGB; ++u) m_unit->addItem(UnitName(u));
        m_fraction = new QPushButton(QStringLiteral("\u00bb"), this);
        m_fraction->setMaximumWidth(40);
        m_fraction->setToolTip(QStringLiteral("A part of the file's size"));
        sizeRow->addWidget(m_size, 1);
        sizeRow->addWidget(m_unit);
        sizeRow->addWidget(m_fraction);
        auto* sizeLabel = new QLabel(QStringLiteral("Segment &size:"), this);
        sizeLabel->setBuddy(m_size);
        form->addRow(sizeLabel, sizeRow);
        m_result = new QLineEdit(this);
        m_result->setReadOnly(true);
        form->addRow(QStringLiteral("Result:"), m_result);

        // The saved unit is clamped into kBytes..kGB, so an out-of-range stored value still yields
        // a valid combo index.
        ShowSize({settings.sizeNumber, std::clamp(settings.unit, int(kBytes), int(kGB))});
        // The starting size in bytes, 0 when the saved number does not parse.
        m_takenBytes = ShownBytes().value_or(0);
        // A typed change marks the size as the user's; ShowSize's own changes are skipped through
        // m_updating.
        connect(m_size, &QComboBox::editTextChanged, this, [this] {
            if (m_updating) return;
            m_sizeEdited = true;
            UpdateResult();
        });
        // A unit change re-expresses m_takenBytes in the new unit instead of keeping the typed
        // number.
        connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int unit) {
            if (m_updating) return;
            m_sizeEdited = true;
            OnUnitChanged(unit);
        });
        connect(m_fraction, &QPushButton::clicked, this, [this] {
            QMenu menu(this);
            // The menu offers 1/2 to 1/10 of the file size, and stays empty when the file size is
            // unknown.
            if (m_settings.fileSize)
                for (int n = 2; n <= 10; ++n)
                    connect(menu.addAction(QStringLiteral("1/%1 file size").arg(n)), &QAction::triggered, this,
                            [this, n] { ChooseFraction(n); });
            menu.exec(m_fraction->mapToGlobal(m_fraction->rect().center()));
        });
    }
    m_deleteSource = new QCheckBox(QStringLiteral("&Delete source file(s) when done"), this);
    m_deleteSource->setChecked(settings.deleteSource);
    layout->addWidget(m_deleteSource);
    if (!m_merge) {
        m_checksum = new QCheckBox(QStringLiteral("Write a &checksum file (.crc) beside the segments"), this);
        m_checksum->setToolTip(QStringLiteral("Merge checks the joined file against it"));
        m_checksum->setChecked(settings.checksum);
        layout->addWidget(m_checksum);
    }
    layout->addStretch();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DlgSplit::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DlgSplit::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &DlgSplit::helpRequested);
    // Sets OK's state and the preview once every control exists.
    UpdateResult();
    m_to->setFocus();
    m_to->selectAll();
}

QPushButton* DlgSplit::OkButton() const {
    return m_buttons->button(QDialogButtonBox::Ok);
}

std::optional<quint64> DlgSplit::ShownBytes() const {
    // Merge has no size box, so there is no size.
    if (!m_size) return std::nullopt;
    bool ok = false;
    // Text that is not an unsigned whole number, empty or with letters, gives nullopt.
    const quint64 n = m_size->currentText().trimmed().toULongLong(&ok);
    if (!ok) return std::nullopt;
    return ControlsToBytes(n, m_unit->currentIndex());
}

void DlgSplit::ShowSize(const ShownSize& s) {
    // m_updating covers both setters, so the editTextChanged and currentIndexChanged handlers
    // ignore these changes.
    m_updating = true;
    m_size->setEditText(QString::number(s.number));
    m_unit->setCurrentIndex(s.unit);
    m_updating = false;
}

void DlgSplit::OnUnitChanged(int unit) {
    // Converts from the bytes last taken, not from the shown text, then takes the bytes again from
    // what is now shown.
    ShowSize(UnitChanged(m_takenBytes, unit));
    m_takenBytes = ShownBytes().value_or(0);
    UpdateResult();
}

void DlgSplit::ChooseFraction(int n) {
    if (!m_size || !m_settings.fileSize) return;
    const quint64 b = FractionSize(*m_settings.fileSize, n);
    // When FractionSize gives 0 bytes, the controls stay as they are.
    if (b == 0) return;
    m_sizeEdited = true;
    ShowSize(SizeToControls(b));
    m_takenBytes = ShownBytes().value_or(0);
    UpdateResult();
}

void DlgSplit::SetFreeSpace(quint64 bytes) {
    // Acts only for Split with a known file size, and only before the user has touched the size.
    if (!m_size || !m_settings.fileSize || m_sizeEdited) return;
    const quint64 s = *m_settings.fileSize;
    // Free space of 0, or at least the file size, makes the segment the whole file; otherwise the
    // free space is proposed: a 10 GB file with 3 GB free gives 3 GB segments.
    const quint64 b = bytes == 0 || bytes >= s ? s : bytes;
    const Preview p = PreviewSplit(s, b);
    // The controls change only when the preview can split at b and the shown bytes differ; the
    // preview is refreshed either way.
    if (b != 0 && p.text != QLatin1String("Cannot split") && ShownBytes() != b) {
        ShowSize(SizeToControls(b));
        m_takenBytes = ShownBytes().value_or(0);
    }
    UpdateResult();
}

void DlgSplit::UpdateResult() {
    QPushButton* ok = OkButton();
    if (!ok) return;
    // Checked in order: a folder keeps OK off, Merge always allows it, an unknown file size clears
    // the preview and allows it, and otherwise the preview decides.
    if (!m_canRun) {
        ok->setEnabled(false);
        return;
    }
    if (m_merge) {
        ok->setEnabled(true);
        return;
    }
    if (!m_settings.fileSize) {
        m_result->clear();
        ok->setEnabled(true);
        return;
    }
    const Preview p = PreviewSplit(*m_settings.fileSize, ShownBytes().value_or(0));
    m_result->setText(p.text);
    ok->setEnabled(p.canSplit);
}

splitmerge::Options DlgSplit::EngineOptions() const {
    splitmerge::Options o;
    o.merge = m_merge;
    // Merge passes 0 as the segment size; deleteSource and checksum come from m_settings, which
    // accept updates only at its end, so options read before OK carry the starting choices.
    o.segmentSize = m_merge ? 0 : ShownBytes().value_or(0);
    o.deleteSource = m_settings.deleteSource;
    o.checksum = m_settings.checksum;
    return o;
}

void DlgSplit::accept() {
    if (!m_canRun) return;
    auto data = std::make_unique<FileOpData>();
    data->kind = m_merge ? FileOp::Merge : FileOp::Split;
    data->verb = DlgFileOp::Verb(m_command);
    data->srcFolder = m_src;
    data->names = m_names;
    if (!m_merge) {
        const std::optional<quint64> bytes = ShownBytes();
        // A size that is zero or does not parse is refused, with focus and selection back in the
        // size box.
        if (!bytes || *bytes == 0) {
            MsgText(QStringLiteral("The segment size must be a whole number above 0 (at most 4294967295 of its unit)."),
                    MB_OK | MB_ICONERROR, this);
            m_size->setFocus();
            m_size->lineEdit()->selectAll();
            return;
        }
    }
    // TypedNameMask gives its own message on failure; an empty mask becomes "*.*".
    if (!DlgFileOp::TypedNameMask(m_name, &data->nameMask, this)) return;
    if (data->nameMask.isEmpty()) data->nameMask = "*.*";
    // No folder typed: beside the sources.
    if (!DlgFileOp::TypedFolder(m_to->text(), m_src, &data->destination)) {
        MsgText(NotAFileNameText(), MB_OK | MB_ICONERROR, this);
        m_to->setFocus();
        m_to->selectAll();
        return;
    }
    // Histories and settings are written only after every check has passed, so a refused OK stores
    // nothing.
    m_name->UpdateAndStore();
    if (m_size) {
        m_size->UpdateAndStore();
        // The number is read again from the text, which already parsed in ShownBytes above.
        m_settings.sizeNumber = m_size->currentText().trimmed().toULongLong();
        m_settings.unit = m_unit->currentIndex();
    }
    m_settings.deleteSource = m_deleteSource->isChecked();
    if (m_checksum) m_settings.checksum = m_checksum->isChecked();
    // m_data holds the finished operation for the caller once the dialog has closed.
    m_data = std::move(data);
    CResizingDialog::accept();
}

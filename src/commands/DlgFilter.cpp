/*
 * Builds the Set Filter dialog: two history-backed mask boxes (include and exclude) and one
 * tristate check box per object kind, laid out in the order Kinds() gives. The constructor fills
 * the controls from a starting Values. Reset puts them back to empty masks and the third state,
 * and Result reads them back into a Values, folding each box into flags through
 * ShellObjFilter::WithState. accept trims the masks and stores them in their histories before
 * closing, so the history holds exactly what Result returns.
 */
#include "commands/DlgFilter.h"

#include "nav/HistComboBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Function-local static table, built on the first call and shared afterwards; index i here is
// index i of m_boxes, which the constructor, Box and Result all rely on.
const std::array<DlgFilter::KindBox, ShellObjFilter::kKindCount>& DlgFilter::Kinds() {
    static const std::array<KindBox, ShellObjFilter::kKindCount> kinds{{
        {ShellObjFilter::kFile, "Fil&es"},
        {ShellObjFilter::kFileSystemFolder, "File System &Folders"},
        {ShellObjFilter::kShortcut, "&Shortcuts"},
        {ShellObjFilter::kHidden, "&Hidden"},
        {ShellObjFilter::kFileSystemAncestor, "File System &Ancestors"},
        {ShellObjFilter::kVirtualFolder, "&Virtual Folders"},
        {ShellObjFilter::kVirtualObject, "Virtual &Objects"},
    }};
    return kinds;
}

namespace {

// Maps a kind's filter state onto its box: Show is checked, Hide is cleared, and any other state
// (Open) is the partial third state.
Qt::CheckState CheckOf(ShellObjFilter::State s) {
    switch (s) {
        case ShellObjFilter::State::Show: return Qt::Checked;
        case ShellObjFilter::State::Hide: return Qt::Unchecked;
        default: return Qt::PartiallyChecked;
    }
}

// The inverse of CheckOf: a partially checked box reads back as Open, so each of the three states
// survives a round trip through the dialog.
ShellObjFilter::State StateOf(Qt::CheckState c) {
    switch (c) {
        case Qt::Checked: return ShellObjFilter::State::Show;
        case Qt::Unchecked: return ShellObjFilter::State::Hide;
        default: return ShellObjFilter::State::Open;
    }
}

}  // namespace

DlgFilter::DlgFilter(const Values& start, QWidget* parent, RegStore* store)
    : CResizingDialog(kResizeWidth, nullptr, parent) {
    setWindowTitle(QStringLiteral("Filter"));
    auto* layout = new QVBoxLayout(this);
    auto* masks = new QGridLayout;
    // Adds one mask row and returns its box: the label's buddy is the box, so the label's &-letter
    // focuses it; the box opens with the starting text, and a note goes in column 2.
    const auto addMask = [&](int row, const char* label, const char* note, const QString& history,
                             const QString& text) {
        auto* box = new CHistComboBox(this, store);
        box->Init(history, CHistComboBox::kDeleteKey);
        box->setEditText(text);
        box->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
        auto* title = new QLabel(QString::fromUtf8(label), this);
        title->setBuddy(box);
        masks->addWidget(title, row, 0);
        masks->addWidget(box, row, 1);
        masks->addWidget(new QLabel(QString::fromUtf8(note), this), row, 2);
        return box;
    };
    m_include = addMask(0, "&Include:", "(Empty means All)", QStringLiteral("FilterInclMRU"), start.include);
    m_exclude = addMask(1, "&Exclude:", "(Empty means None)", QStringLiteral("FilterExclMRU"), start.exclude);
    masks->setColumnStretch(1, 1);
    layout->addLayout(masks);

    auto* types = new QGroupBox(QStringLiteral("Types:"), this);
    auto* grid = new QGridLayout(types);
    for (size_t i = 0; i < Kinds().size(); ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(Kinds()[i].text), types);
        box->setTristate(true);
        box->setCheckState(CheckOf(ShellObjFilter::StateOf(start.flags, Kinds()[i].kind)));
        // Fills columns of four from the top: with seven kinds, i = 0..3 go in column 0, rows
        // 0..3, and i = 4..6 in column 1, rows 0..2.
        grid->addWidget(box, int(i % 4), int(i / 4));
        m_boxes[i] = box;
    }
    layout->addWidget(types);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    QPushButton* reset = buttons->addButton(QStringLiteral("Rese&t"), QDialogButtonBox::ResetRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgFilter::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgFilter::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgFilter::helpRequested);
    connect(reset, &QPushButton::clicked, this, &DlgFilter::Reset);
    // Enter in either mask box accepts the whole dialog, through accept's trimming and storing.
    for (CHistComboBox* box : {m_include, m_exclude}) connect(box, &CHistComboBox::enterPressed, this, &DlgFilter::accept);
    m_include->setFocus();
}

// Linear search of the kinds table; returns null for a kind that is not in it.
QCheckBox* DlgFilter::Box(ShellObjFilter::Kind kind) const {
    for (size_t i = 0; i < Kinds().size(); ++i)
        if (Kinds()[i].kind == kind) return m_boxes[i];
    return nullptr;
}

void DlgFilter::Reset() {
    m_include->setEditText({});
    m_exclude->setEditText({});
    // PartiallyChecked is the open state, so after Reset the flags Result builds carry no bit for
    // any kind.
    for (QCheckBox* box : m_boxes) box->setCheckState(Qt::PartiallyChecked);
}

DlgFilter::Values DlgFilter::Result() const {
    Values v;
    v.include = m_include->Text().trimmed();
    v.exclude = m_exclude->Text().trimmed();
    // Starts from flags 0, so the starting values' flags play no part; each kind takes its state
    // from the box at the same index.
    for (size_t i = 0; i < Kinds().size(); ++i)
        v.flags = ShellObjFilter::WithState(v.flags, Kinds()[i].kind, StateOf(m_boxes[i]->checkState()));
    return v;
}

void DlgFilter::accept() {
    // What is remembered is what the filter gets: the masks without blanks around them.
    for (CHistComboBox* box : {m_include, m_exclude}) {
        // The trimmed text is put back into the box before UpdateAndStore, so the stored history
        // entry has no blanks around it.
        box->setEditText(box->Text().trimmed());
        box->UpdateAndStore();
    }
    CResizingDialog::accept();
}

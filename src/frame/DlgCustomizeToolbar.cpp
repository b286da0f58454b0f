/*
 * Lets the user rearrange a toolbar's buttons in a dialog with two lists. ToolbarEdit holds the
 * working list of command numbers, with 0 standing for a separator, and checks each change against
 * the layout spec. Each dialog button calls ToolbarEdit, then Apply pushes the new list to the bar
 * at once and Fill rebuilds both lists, so the bar always shows the edit in progress. Closing the
 * dialog in any way stores the bar's layout, and Reset also deletes the stored layout straight
 * away.
 */
#include "frame/DlgCustomizeToolbar.h"

#include "frame/CToolBar2.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// ---- ToolbarEdit ------------------------------------------------------------------

ToolbarEdit::ToolbarEdit(const ToolbarLayoutSpec& spec, std::vector<int> current)
    : m_spec(spec), m_current(std::move(current)) {}

std::vector<int> ToolbarEdit::Available() const {
    // The separator (0) always heads the list, because separators may repeat; after it come the
    // spec's commands that are not yet on the bar, in spec order.
    std::vector<int> out{0};
    for (int id : m_spec.available)
        if (std::find(m_current.begin(), m_current.end(), id) == m_current.end()) out.push_back(id);
    return out;
}

int ToolbarEdit::Add(int command, int at) {
    // Separators skip both checks, so any number of them can be added; a command needs an image in
    // the spec and must not already be present, otherwise -1 is returned and nothing changes.
    if (command != 0) {
        if (ToolbarImageIndex(m_spec, command) < 0) return -1;
        if (std::find(m_current.begin(), m_current.end(), command) != m_current.end()) return -1;
    }
    // A position past the end appends: with four buttons, an at of 9 becomes 4. The clamped
    // position is returned so the caller can select the new row.
    at = std::clamp(at, 0, int(m_current.size()));
    m_current.insert(m_current.begin() + at, command);
    return at;
}

bool ToolbarEdit::Remove(int index) {
    if (index < 0 || index >= int(m_current.size())) return false;
    m_current.erase(m_current.begin() + index);
    return true;
}

bool ToolbarEdit::MoveUp(int index) {
    // Row 0 cannot move up; MoveDown on the last row asks MoveUp for row size, which fails here
    // too.
    if (index <= 0 || index >= int(m_current.size())) return false;
    std::swap(m_current[size_t(index) - 1], m_current[size_t(index)]);
    return true;
}

bool ToolbarEdit::MoveDown(int index) { return MoveUp(index + 1); }

// Only the working list changes; the bar follows when the caller applies it.
void ToolbarEdit::Reset() { m_current.assign(m_spec.defaults.begin(), m_spec.defaults.end()); }

// ---- the dialog -------------------------------------------------------------------

namespace {

// The command number rides in Qt::UserRole, where the Add handler reads it back.
QListWidgetItem* MakeItem(int command) {
    auto* item = command ? new QListWidgetItem(ToolbarButtonIcon(command), ToolbarButtonText(command))
                         : new QListWidgetItem(QStringLiteral("Separator"));
    item->setData(Qt::UserRole, command);
    return item;
}

}  // namespace

DlgCustomizeToolbar::DlgCustomizeToolbar(FrameBar& bar, const ToolbarLayoutSpec& spec, RegStore* store,
                                         QWidget* parent)
    : QDialog(parent), m_bar(bar), m_spec(spec), m_store(store), m_edit(spec, bar.Layout()) {
    setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto* grid = new QGridLayout(this);
    m_available = new QListWidget(this);
    m_current = new QListWidget(this);
    for (QListWidget* list : {m_available, m_current}) list->setIconSize(QSize(20, 20));
    auto* availableLabel = new QLabel(QStringLiteral("A&vailable toolbar buttons:"), this);
    auto* currentLabel = new QLabel(QStringLiteral("C&urrent toolbar buttons:"), this);
    availableLabel->setBuddy(m_available);
    currentLabel->setBuddy(m_current);
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(currentLabel, 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addWidget(m_current, 1, 2);
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    const auto button = [this](const char* text, QVBoxLayout* column, auto&& slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        column->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button("&Add ->", middle, [this] {
        const QListWidgetItem* item = m_available->currentItem();
        if (!item) return;
        // With no row selected in the current list the new button goes at the end; otherwise it
        // goes before the selected row.
        const int at = m_current->currentRow() < 0 ? int(m_edit.Current().size()) : m_current->currentRow();
        if (const int index = m_edit.Add(item->data(Qt::UserRole).toInt(), at); index >= 0) Apply(index);
    });
    button("<- &Remove", middle, [this] {
        const int row = m_current->currentRow();
        // The selection stays on the same row, or moves to the new last row; once the list is
        // empty this gives -1, meaning no selection.
        if (m_edit.Remove(row)) Apply(std::min(row, int(m_edit.Current().size()) - 1));
    });
    middle->addStretch();
    button("&Close", right, [this] { accept(); });
    button("R&eset", right, [this] {
        m_edit.Reset();
        // The default is in force now; the stored value goes at once.
        DeleteStoredToolbarLayout(m_spec, m_store);
        Apply(-1);
    });
    button("&Help", right, [this] { Q_EMIT helpRequested(); });
    button("Move &Up", right, [this] {
        const int row = m_current->currentRow();
        if (m_edit.MoveUp(row)) Apply(row - 1);
    });
    button("Move &Down", right, [this] {
        const int row = m_current->currentRow();
        if (m_edit.MoveDown(row)) Apply(row + 1);
    });
    right->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addLayout(right, 1, 3);
    Fill(-1);
}

// Matches the exact caption, '&' mnemonic included; nullptr when no button has it.
QPushButton* DlgCustomizeToolbar::Button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void DlgCustomizeToolbar::Fill(int selectCurrent) {
    // The available list stays where the user was in it: after an Add the next button
    // is under the cursor, ready for another Add.
    const int availableRow = std::max(0, m_available->currentRow());
    const int availableScroll = m_available->verticalScrollBar()->value();
    m_available->clear();
    for (int id : m_edit.Available()) m_available->addItem(MakeItem(id));
    // The list may have shrunk after an Add, so the row is clamped to the last item; the separator
    // keeps the list from ever being empty.
    m_available->setCurrentRow(std::min(availableRow, m_available->count() - 1));
    m_available->verticalScrollBar()->setValue(availableScroll);
    const int currentScroll = m_current->verticalScrollBar()->value();
    m_current->clear();
    for (int id : m_edit.Current()) m_current->addItem(MakeItem(id));
    m_current->verticalScrollBar()->setValue(currentScroll);
    m_current->setCurrentRow(selectCurrent);
}

void DlgCustomizeToolbar::Apply(int selectCurrent) {
    // The bar is updated before the lists are rebuilt, so both show the same list.
    m_bar.ApplyLayout(m_edit.Current());
    Fill(selectCurrent);
}

void DlgCustomizeToolbar::done(int result) {
    // The layout in force is kept however the dialog ends.
    StoreToolbarLayout(m_spec, m_bar.Layout(), m_store);
    QDialog::done(result);
}

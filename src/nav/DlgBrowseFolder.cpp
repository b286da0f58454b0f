/*
 * Builds the Go to Folder dialog: a list of special folders from GoToFolders, leaving out the
 * numbers in the caller's hidden list, plus a history box for the path. Picking a list entry
 * copies its path (stored in Qt::UserRole + 1, its number in Qt::UserRole) into the box, and
 * editing the box clears the pick. OK resolves the typed text against the panel's folder and
 * checks it with m_check on the executor's may-hang lane, racing a single-shot timer. Checked acts
 * on whichever answer carries the current generation: it either closes with the text as the
 * result, or reports the error and keeps the dialog open. The context menu hides and unhides
 * folders, changing the caller's list in place and refilling the list.
 */
#include "nav/DlgBrowseFolder.h"

#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/Executor.h"
#include "nav/GoTo.h"
#include "nav/HistComboBox.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace {

// Three seconds; SetPathCheck can replace it.
constexpr int kCheckTimeoutMs = 3000;

// The path is an edit text: names that are not valid text keep their bytes.
int StatError(const QString& path) {
    // Returns EILSEQ when the edit text does not convert back to bytes; otherwise 0 when stat
    // succeeds on those bytes, else stat's errno.
    bool ok = false;
    const QByteArray native = FileNameFromEdit(path, &ok);
    if (!ok) return EILSEQ;
    struct stat st;
    return ::stat(native.constData(), &st) == 0 ? 0 : errno;
}

// Example: "/mnt/x//" becomes "/mnt/x", while "/" stays "/" because only text longer than one
// character is chopped.
QString Normalised(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

}  // namespace

// m_base keeps the initial path so that a relative path typed later is resolved against it.
DlgBrowseFolder::DlgBrowseFolder(const QString& initialPath, QList<quint32>* hidden, QByteArray* placement,
                                 QWidget* parent, RegStore* store)
    : CResizingDialog(3, placement, parent),
      m_hidden(hidden),
      m_base(initialPath),
      m_check(StatError),
      m_timeoutMs(kCheckTimeoutMs) {
    setWindowTitle(QStringLiteral("Go to Folder"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);
    m_path = new CHistComboBox(this, store);
    m_path->Init(QStringLiteral("GoToFolderMRU"), 0x4000001);
    m_path->setEditText(initialPath);
    layout->addWidget(m_path);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgBrowseFolder::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgBrowseFolder::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgBrowseFolder::helpRequested);
    // Enter in the box goes through the same checking accept as OK.
    connect(m_path, &CHistComboBox::enterPressed, this, &DlgBrowseFolder::accept);

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The current item's path replaces the box text; item is null while the list is being
        // cleared.
        if (item) m_path->setEditText(item->data(Qt::UserRole + 1).toString());
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    if (QLineEdit* edit = m_path->lineEdit())
        connect(edit, &QLineEdit::textEdited, this, [this] {
            // Blocking the list's signals keeps the cleared pick from writing an entry's path back
            // over what the user is typing.
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(-1);
            m_list->clearSelection();
        });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        // Right-clicking makes the item current, which also puts its path in the box, so "Go to"
        // accepts that path.
        if (item) m_list->setCurrentItem(item);
        QMenu menu(this);
        FillMenu(menu, item ? m_list->row(item) : -1);
        // With no item under the cursor and nothing hidden, the menu is empty and does not open.
        if (!menu.isEmpty()) menu.exec(m_list->viewport()->mapToGlobal(at));
    });

    Fill();
    // The entry of the folder shown now.
    const QString start = Normalised(initialPath);
    // Both sides are normalised, so an initial "/home/u/" matches an entry "/home/u"; blocked
    // signals keep the box holding initialPath as given.
    for (int row = 0; row < m_list->count(); ++row)
        if (Normalised(m_list->item(row)->data(Qt::UserRole + 1).toString()) == start) {
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(row);
            break;
        }
    // A typed path is what the dialog is mostly for: the box has the keyboard.
    setTabOrder(m_path, m_list);
    // The path box gets the initial focus even though it comes after the list in the layout.
    m_path->setFocus();
    if (QLineEdit* edit = m_path->lineEdit()) edit->selectAll();
}

// The box is made about 60 average characters wide, and never narrower than the layout gave it.
void DlgBrowseFolder::OnInitialLayout(QRect& r) {
    // Paths are long: the box opens wide enough to show a good part of one.
    r.setWidth(std::max(r.width(), m_path->fontMetrics().averageCharWidth() * 60));
}

void DlgBrowseFolder::SetPathCheck(PathCheck check, int timeoutMs) {
    // A null check falls back to StatError, so m_check is never empty.
    m_check = check ? std::move(check) : PathCheck(StatError);
    m_timeoutMs = timeoutMs;
}

void DlgBrowseFolder::Fill(int selectNumber) {
    // With signals blocked, clearing the list and setting the current item change nothing by
    // signal; the box is set explicitly, and only for selectNumber.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const GoToFolder& f : GoToFolders()) {
        // A folder with no path on this system never appears, whether hidden or not.
        if (f.path.isEmpty() || m_hidden->contains(quint32(f.number))) continue;
        auto* item = new QListWidgetItem(f.label, m_list);
        item->setData(Qt::UserRole, f.number);
        item->setData(Qt::UserRole + 1, f.path);
        item->setToolTip(f.path);
        // Unhide passes the number, so the folder it brings back is selected and its path put in
        // the box.
        if (f.number == selectNumber) {
            m_list->setCurrentItem(item);
            m_path->setEditText(f.path);
        }
    }
}

void DlgBrowseFolder::FillMenu(QMenu& menu, int row) {
    if (QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr) {
        const QString label = item->text();
        const int number = item->data(Qt::UserRole).toInt();
        // "Go to" accepts whatever the box holds, which the right-click has just set to this
        // entry.
        QAction* go = menu.addAction(QStringLiteral("&Go to %1").arg(label), this, [this] { accept(); });
        menu.setDefaultAction(go);
        menu.addAction(QStringLiteral("&Hide %1").arg(label), this, [this, number] { Hide(number); });
    }
    // Without hidden folders there is no Unhide submenu.
    if (m_hidden->isEmpty()) return;
    if (!menu.isEmpty()) menu.addSeparator();
    QMenu* unhide = menu.addMenu(QStringLiteral("&Unhide"));
    // Entries are listed in GoToFolders order; a hidden number that has no entry there gets no
    // action.
    for (const GoToFolder& f : GoToFolders())
        if (m_hidden->contains(quint32(f.number)))
            unhide->addAction(f.label, this, [this, n = f.number] { Unhide(n); });
    // "Unhide all" appears only when at least two folders are hidden.
    if (m_hidden->size() > 1) {
        unhide->addSeparator();
        unhide->addAction(QStringLiteral("&Unhide all"), this, [this] {
            m_hidden->clear();
            Fill();
        });
    }
}

void DlgBrowseFolder::Hide(int number) {
    // A number is never added twice.
    if (!m_hidden->contains(quint32(number))) m_hidden->append(quint32(number));
    Fill();
}

void DlgBrowseFolder::Unhide(int number) {
    // removeAll drops every copy of the number.
    m_hidden->removeAll(quint32(number));
    Fill(number);
}

void DlgBrowseFolder::accept() {
    // A second OK while a check is running is ignored.
    if (m_checking) return;
    // The result is this normalised typed text, not the resolved path.
    const QString text = Normalised(m_path->Text().trimmed());
    if (text.isEmpty()) {
        // Empty text needs no check: it goes straight through Checked as found and closes with an
        // empty result.
        Checked(++m_generation, text, 0);
        return;
    }
    // Whichever comes first, the answer or the time-out, decides; the other is dropped.
    m_checking = true;
    // Each check gets its own generation, and Checked ignores any call carrying another one.
    const int generation = ++m_generation;
    setCursor(Qt::BusyCursor);
    // Environment, drive letter, "~" and relative forms are resolved only for the check; the check
    // lambda gets copies of m_check and the path, not the dialog.
    const QString path = ResolveTypedPath(text, m_base);
    // When it is refused (too many checks hang already), the time-out below answers.
    Executor::Current().Run(
        QStringLiteral("check ") + path, Executor::Lane::MayHang,
        [check = m_check, path](const Executor::Task&) { return check(path); }, this,
        [this, generation, text](int error) { Checked(generation, text, error); });
    // The timer fires even after the check has answered, and by then finds a newer generation and
    // does nothing.
    QTimer::singleShot(m_timeoutMs, this, [this, generation, text] { Checked(generation, text, ETIMEDOUT); });
}

void DlgBrowseFolder::Checked(int generation, const QString& text, int error) {
    // A stale answer, from the losing racer or from an earlier check.
    if (generation != m_generation) return;
    // Bumping the generation here makes the other of the two racers stale.
    ++m_generation;
    m_checking = false;
    unsetCursor();
    if (!isVisible()) return;  // closed with Cancel meanwhile
    if (error == 0) {
        // The typed, normalised text becomes the result.
        m_result = text;
        // Only a path that passed the check goes into the history.
        m_path->UpdateAndStore();
        // The base accept is called directly, because this class's accept would start another
        // check.
        CResizingDialog::accept();
        return;
    }
    // m_timeoutMs / 1000.0 prints 3 for 3000 and 1.5 for 1500.
    const QString why = error == ETIMEDOUT
                            ? QStringLiteral("There was no answer from this place within %1 seconds.").arg(m_timeoutMs / 1000.0)
                            : SystemErrorText(error);
    MsgText(QStringLiteral("%1\n\n%2").arg(text, why), MB_OK | MB_ICONERROR, this);
    // Focus returns to the box with its text selected, so the user can retype at once.
    m_path->setFocus();
    if (QLineEdit* edit = m_path->lineEdit()) edit->selectAll();
}

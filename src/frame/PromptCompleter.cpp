/*
 * Typing at the prompt bumps a generation counter and restarts a single-shot timer, so a burst of
 * keys ends in one Request after the pause. Request splits the word before the caret into a folder
 * and a name prefix, records the text, caret, word and folder part it worked from, and runs List
 * on the executor's MayHang lane. The result comes back through Offer, which drops it when the
 * generation moved, the prompt lost focus or its text changed, and otherwise fills the popup with
 * nothing selected. Take, reached by activation or by Enter in the popup's event filter, replaces
 * the recorded word with the quoted name.
 */
#include "frame/PromptCompleter.h"

#include "corelib/Executor.h"
#include "corelib/PathUtil.h"
#include "platform/UniqueFd.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The cap counts matching names as they are read, before sorting, so a larger folder offers the
// first 1000 matches the directory yields, not the first 1000 alphabetically.
constexpr int kMaxOffered = 1000;
constexpr int kTypingPauseMs = 120;

}  // namespace

// fdopendir takes over the descriptor on success, so Release comes only after it succeeds and
// closedir closes it. An empty folder reads the current directory.
PromptCompleter::Candidates PromptCompleter::List(const QByteArray& folder, const QString& prefix, int cap) {
    Candidates out;
    UniqueFd fd(::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return out;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return out;
    const int dfd = fd.Release();
    const bool hidden = prefix.startsWith(QLatin1Char('.'));
    std::vector<std::pair<QString, bool>> found;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Dot names are skipped unless the prefix starts with '.', and "." and ".." never appear:
        // prefix ".c" offers ".config" but not "..".
        if (n[0] == '.' && (!hidden || n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        const QString name = FileNameToEdit(QByteArray(n));
        if (!name.startsWith(prefix)) continue;
        bool isFolder = e->d_type == DT_DIR;
        // For links and unknown types d_type cannot tell, so fstatat follows the link: a link to a
        // folder counts as a folder, while a broken link or a failed stat counts as a file.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(dfd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        found.emplace_back(name, isFolder);
        if (int(found.size()) >= cap) break;
    }
    ::closedir(dir);
    // Case-insensitive order with a case-sensitive tie-break keeps the order total: "src",
    // "readme", "Readme" sort as "Readme", "readme", "src".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.first < b.first;
    });
    for (auto& [name, isFolder] : found) {
        out.names << name;
        out.folders.push_back(isFolder);
    }
    return out;
}

PromptCompleter::PromptCompleter(QLineEdit* edit, FolderOf folder, QObject* parent)
    : QObject(parent),
      m_edit(edit),
      m_folder(std::move(folder)),
      m_completer(new QCompleter(this)),
      m_model(new QStringListModel(this)),
      m_delay(new QTimer(this)) {
    m_completer->setModel(m_model);
    // Unfiltered: the completer shows the model as given, since List has already matched the
    // prefix.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(12);
    m_completer->setWidget(m_edit);
    // Ours before the completer's own: Enter and Tab must not also reach the prompt.
    m_completer->popup()->installEventFilter(this);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { Take(index.row()); });
    m_delay->setSingleShot(true);
    m_delay->setInterval(kTypingPauseMs);
    connect(m_delay, &QTimer::timeout, this, &PromptCompleter::Request);
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        ++m_generation;  // whatever is being read is for a text that is gone
        m_delay->start();
    });
}

bool PromptCompleter::PopupVisible() const { return m_completer->popup()->isVisible(); }

QStringList PromptCompleter::Shown() const { return PopupVisible() ? m_model->stringList() : QStringList(); }

void PromptCompleter::Hide() {
    m_completer->popup()->hide();
}

void PromptCompleter::Request() {
    const QString text = m_edit->text();
    const int caret = m_edit->cursorPosition();
    const WordAtCaret word = WordBeforeCaret(text, caret);
    // Only at the end of a word: completing in the middle would split it.
    const bool atWordEnd = caret == text.size() || text.at(caret).isSpace();
    // A word holding $ or ` (ok false), an empty word, a caret inside a word, or a selection gets
    // no list.
    if (!word.ok || word.unquoted.isEmpty() || !atWordEnd || m_edit->hasSelectedText()) {
        Hide();
        return;
    }
    // With no slash, slash is -1, so dir is empty and the prefix is the whole word. "~/Doc" gives
    // dir "~/" and prefix "Doc"; "src/ma" with base "/home/x" gives folder "/home/x/src/" and
    // prefix "ma".
    const qsizetype slash = word.unquoted.lastIndexOf(QLatin1Char('/'));
    const QString dir = word.unquoted.left(slash + 1);
    const QString prefix = word.unquoted.mid(slash + 1);
    // "~/" stays in the path until the worker: finding the home folder may ask the
    // user database.
    QString folder;
    if (dir.startsWith(QLatin1Char('/')) || dir.startsWith(QLatin1String("~/"))) {
        folder = dir;
    } else if (word.unquoted.startsWith(QLatin1Char('~'))) {
        Hide();  // ~user: not ours to look up
        return;
    } else {
        const QString base = m_folder ? m_folder() : QString();
        folder = (base.isEmpty() ? QStringLiteral("~") : base) + QLatin1Char('/') + dir;
    }
    // Take replaces from m_word.start to m_caret and uses m_dir to rebuild the word, so these must
    // describe the text the list was built for.
    m_text = text;
    m_caret = caret;
    m_word = word;
    m_dir = dir;
    // Bumped here too, so the result of an earlier Request still running is ignored.
    const quint64 generation = ++m_generation;
    const auto h = Executor::Current().Run(
        QStringLiteral("names for the prompt in ") + folder, Executor::Lane::MayHang,
        [folder, prefix](const Executor::Task&) {
            const QString path = folder.startsWith(QLatin1String("~/")) ? GetHomeDir() + folder.mid(1) : folder;
            bool ok = true;
            // A path that cannot be turned back into bytes yields no names, and Offer then hides
            // the list.
            const QByteArray native = FileNameFromEdit(path, &ok);
            return ok ? List(native, prefix, kMaxOffered) : Candidates{};
        },
        this,
        [this, generation](Candidates found) { Offer(generation, std::move(found)); });
    // When the executor returns no handle, no result will arrive, so any older list is hidden.
    if (!h) Hide();
}

void PromptCompleter::Offer(quint64 generation, Candidates found) {
    // Typed on meanwhile, or the prompt lost the keyboard: the list would be in the way.
    if (generation != m_generation || !m_edit->hasFocus() || m_edit->text() != m_text) return;
    const QString typed = m_word.unquoted.mid(m_word.unquoted.lastIndexOf(QLatin1Char('/')) + 1);
    // Only when the one name is a file that is already fully typed is there nothing to offer; an
    // exact folder stays so taking it adds the '/'.
    if (found.names.isEmpty() || (found.names.size() == 1 && found.names.front() == typed && !found.folders.front())) {
        Hide();
        return;
    }
    QStringList shown;
    for (qsizetype i = 0; i < found.names.size(); ++i)
        shown << (found.folders[size_t(i)] ? found.names[i] + QLatin1Char('/') : found.names[i]);
    m_folders = std::move(found.folders);
    m_model->setStringList(shown);
    m_completer->complete();
    // No row is current, so Enter with nothing chosen goes on to run the command.
    m_completer->popup()->setCurrentIndex(QModelIndex());
}

void PromptCompleter::Take(int row) {
    Hide();
    // The row is checked against the model, and the text must still be the one recorded, or the
    // stored span would replace the wrong characters.
    if (row < 0 || row >= m_model->rowCount() || m_edit->text() != m_text) return;
    QString name = m_model->stringList().at(row);
    const bool isFolder = m_folders[size_t(row)];
    // The '/' is only for display; CompletedWord puts it back outside any quotes.
    if (isFolder) name.chop(1);
    const QString word = CompletedWord(m_dir, name, isFolder);
    // Example: "cat sr" with the caret at 6 and the word starting at 4 selects "sr", and inserting
    // "src/" gives "cat src/".
    m_edit->setSelection(m_word.start, m_caret - m_word.start);
    m_edit->insert(word);
    // A folder's own names come next, as they would after typing its '/'.
    if (isFolder) {
        ++m_generation;
        m_delay->start();
    }
}

bool PromptCompleter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_completer->popup() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QAbstractItemView* view = m_completer->popup();
    const int rows = m_model->rowCount();
    switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // An empty list still swallows Tab so it does not leave the popup.
            if (rows == 0) return true;
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            // With no row current, Tab starts from -1 and Shift+Tab from rows, so they land on the
            // first and last rows. The double modulo wraps negatives: with 3 rows, back from row 0
            // gives (-1 % 3 + 3) % 3 = 2.
            const int now = view->currentIndex().isValid() ? view->currentIndex().row() : (back ? rows : -1);
            view->setCurrentIndex(m_model->index(((now + (back ? -1 : 1)) % rows + rows) % rows));
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Nothing chosen: the list goes and Enter runs the command as usual.
            if (!view->currentIndex().isValid()) {
                Hide();
                // The popup is eating the original, so a copy goes to the focused widget.
                QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text());
                // To the widget with the keyboard (the prompt's box), where the key
                // tables look for it.
                QWidget* focus = QApplication::focusWidget();
                QCoreApplication::sendEvent(focus ? focus : m_edit, &again);
                return true;
            }
            Take(view->currentIndex().row());
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

/*
 * Runs the Compare Files dialog: two path edits, a read-only results pane, and Compare, External
 * comparer, Help and Close buttons. The constructor queues CheckAtStart. That check looks at both
 * paths on a worker, clears each edit that names no readable file, and compares at once when both
 * do. Compare reads both files' facts and bytes on an Executor worker, posts progress in
 * thousandths to a QProgressDialog, and then shows the report or a refusal on the dialog's thread.
 * SetBusy brackets every worker run: it disables the inputs and owns the progress window and the
 * stop source. answered tells the caller that a check or Compare has reached its report or
 * refusal.
 */
#include "commands/DlgCompareFiles.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/compare/ByteCompare.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <optional>

namespace {

// What a worker found for Compare.
struct Found {
    int missing = 0;  // 1 or 2: that file is not there (or no regular file)
    // The errno left by looking at the missing file, 0 when none was recorded. RefusalText turns
    // it into the message shown.
    int missingError = 0;
    compare::FileFacts f1, f2;
    // Left empty when either file has size 0, because then no bytes are read and Report gets only
    // the facts.
    std::optional<compare::ByteDiff> diff;
};

// The edit's text as a path: blanks and quotes around it go.
QString CleanPath(const QString& text) {
    // Quotes are stripped from each end on its own, so unbalanced or mixed quotes also go. For
    // example, ` "/tmp/a b" ` becomes `/tmp/a b`.
    QString s = text.trimmed();
    while (s.startsWith(QLatin1Char('"')) || s.startsWith(QLatin1Char('\''))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('"')) || s.endsWith(QLatin1Char('\''))) s.chop(1);
    // Trimmed again so blanks that were inside the quotes go too: `" a.txt "` gives `a.txt`.
    return s.trimmed();
}

}  // namespace

DlgCompareFiles::DlgCompareFiles(const QString& file1, const QString& file2, QByteArray* placement, QWidget* parent,
                                 std::function<bool(const QString&, const QString&)> runExternal)
    : CResizingDialog(kResizeBoth, placement, parent), m_runExternal(std::move(runExternal)) {
    setWindowTitle(QStringLiteral("Compare Files"));
    auto* layout = new QVBoxLayout(this);
    auto* files = new QGridLayout;
    // Adds one file row: a label that is the edit's buddy (for its mnemonic), the edit, and a
    // narrow browse button tied to that row's edit.
    const auto row = [&](int r, const QString& label, QLineEdit*& edit, QPushButton*& browse) {
        edit = new QLineEdit(this);
        auto* l = new QLabel(label, this);
        l->setBuddy(edit);
        browse = new QPushButton(QStringLiteral("..."), this);
        // Not auto-default, so Enter in an edit still goes to Compare, the default button, and
        // does not open a browse dialog.
        browse->setAutoDefault(false);
        // Wide enough for the three dots plus 24 pixels of margin.
        browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
        files->addWidget(l, r, 0);
        files->addWidget(edit, r, 1);
        files->addWidget(browse, r, 2);
        // The edit pointer is captured by value, so each button browses for its own row.
        connect(browse, &QPushButton::clicked, this, [this, e = edit] { Browse(e); });
    };
    row(0, QStringLiteral("File 1:"), m_edit1, m_browse1);
    row(1, QStringLiteral("File 2:"), m_edit2, m_browse2);
    // Only the edit column takes extra width.
    files->setColumnStretch(1, 1);
    layout->addLayout(files);
    auto* group = new QGroupBox(QStringLiteral("Results:"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_results = new QPlainTextEdit(group);
    m_results->setReadOnly(true);
    m_results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Fixed-pitch font, at least about 72 average characters wide and 10 lines high.
    m_results->setMinimumSize(m_results->fontMetrics().averageCharWidth() * 72, m_results->fontMetrics().height() * 10);
    groupLayout->addWidget(m_results);
    // Stretch 1: the results group takes the extra height when the dialog grows.
    layout->addWidget(group, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_compare = buttons->addButton(QStringLiteral("Compare"), QDialogButtonBox::ActionRole);
    m_compare->setDefault(true);
    m_external = buttons->addButton(QStringLiteral("External comparer..."), QDialogButtonBox::ActionRole);
    m_external->setAutoDefault(false);
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setText(QStringLiteral("&Help"));
    help->setAutoDefault(false);
    m_close = buttons->addButton(QDialogButtonBox::Close);
    m_close->setText(QStringLiteral("Close"));
    m_close->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(m_compare, &QPushButton::clicked, this, &DlgCompareFiles::Compare);
    connect(m_external, &QPushButton::clicked, this, &DlgCompareFiles::RunExternal);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgCompareFiles::helpRequested);
    // Close and Escape both reach the overridden reject, which cancels a running comparison before
    // it can close anything.
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgCompareFiles::reject);

    m_edit1->setText(file1);
    m_edit2->setText(file2);
    // RunExternal passes these, so External comparer works with the given paths before any
    // Compare.
    m_last1 = file1;
    m_last2 = file2;
    // A zero timer starts the check from the event loop, after the constructor has returned and
    // the caller has had the chance to connect to answered.
    QTimer::singleShot(0, this, &DlgCompareFiles::CheckAtStart);
}

DlgCompareFiles::~DlgCompareFiles() {
    // m_stop is set only from Compare until the end of that run, so this reaches only a comparison
    // that is still reading.
    if (m_stop) m_stop->request_stop();
}

void DlgCompareFiles::SetBusy(bool busy) {
    m_busy = busy;
    // Close and Help stay enabled, because Close is how a running comparison is cancelled.
    for (QWidget* w : std::initializer_list<QWidget*>{m_edit1, m_edit2, m_browse1, m_browse2, m_compare, m_external})
        w->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
        // Gone at once (never called from its own signals): a deferred delete waits behind
        // the message box that may follow, and its show timer would pop it up over that.
        delete m_progress.data();
        // The worker holds its own shared copy of the stop source, so releasing this one does not
        // affect a token still in use.
        m_stop.reset();
    }
}

void DlgCompareFiles::CheckAtStart() {
    const QString p1 = CleanPath(m_edit1->text()), p2 = CleanPath(m_edit2->text());
    // With nothing given there is nothing to check, and the dialog waits for input.
    if (p1.isEmpty() && p2.isEmpty()) {
        Q_EMIT answered();
        return;
    }
    SetBusy(true);
    // Converted to file-name bytes here on the dialog's thread. An empty result counts as not
    // there.
    const QByteArray b1 = FileNameFromEdit(p1), b2 = FileNameFromEdit(p2);
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("compare files: check"), Executor::Lane::MayHang,
        [b1, b2](const Executor::Task&) {
            // A side counts as there only when its bytes are non-empty and its facts can be read.
            return std::pair<bool, bool>(!b1.isEmpty() && compare::ReadFileFacts(b1).has_value(),
                                         !b2.isEmpty() && compare::ReadFileFacts(b2).has_value());
        },
        this,
        [this](std::pair<bool, bool> there) {
            SetBusy(false);
            // Each path that names no file is cleared, so the user sees which one still has to be
            // given.
            if (!there.first) m_edit1->clear();
            if (!there.second) m_edit2->clear();
            // With both there it compares at once, and Compare emits answered itself.
            if (there.first && there.second)
                Compare();
            else
                Q_EMIT answered();
        });
    // When Run gives back no handle, nothing will come back, so the busy state is undone here and
    // the check counts as answered.
    if (!h) {
        SetBusy(false);
        Q_EMIT answered();
    }
}

void DlgCompareFiles::Refuse(QLineEdit* edit, const QString& text) {
    // Shows the message, then puts the focus in the edit at fault with its text selected for
    // retyping, and ends the request with answered.
    MsgText(text, MB_OK | MB_ICONEXCLAMATION, this);
    edit->setFocus();
    edit->selectAll();
    Q_EMIT answered();
}

void DlgCompareFiles::Compare() {
    // Ignored while a check or comparison runs. The button is disabled then, but Compare is public
    // and is also called from CheckAtStart.
    if (m_busy) return;
    const QString p1 = CleanPath(m_edit1->text()), p2 = CleanPath(m_edit2->text());
    // Remembered even when refused below, so External comparer uses what was last typed.
    m_last1 = p1;
    m_last2 = p2;
    // The edits are checked in order, so with both empty File 1 gets the focus.
    for (QLineEdit* e : {m_edit1, m_edit2}) {
        if (CleanPath(e->text()).isEmpty()) {
            Refuse(e, QStringLiteral("Please specify the file(s) to compare."));
            return;
        }
    }
    // Old results go before reading starts, so a refusal leaves an empty pane and an empty
    // ReportText.
    m_results->clear();
    m_report.clear();
    SetBusy(true);
    // A fresh stop source for each run, shared by the worker, the Cancel button and reject.
    m_stop = std::make_shared<std::stop_source>();
    auto* progress = new QProgressDialog(
        QStringLiteral("File 1:\n%1\nFile 2:\n%2").arg(p1, p2), QStringLiteral("Cancel"), 0, 1000, this);
    progress->setWindowTitle(QStringLiteral("Comparing..."));
    progress->setWindowModality(Qt::WindowModal);
    // The window appears only if reading lasts 3 seconds. With auto close and reset off, reaching
    // 1000 neither hides nor resets it; SetBusy deletes it.
    progress->setMinimumDuration(3000);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    // Cancel only requests the stop. CompareBytes sees it through its token, and the run ends
    // through the usual finish handler.
    connect(progress, &QProgressDialog::canceled, this, [stop = m_stop] { stop->request_stop(); });
    m_progress = progress;

    const QByteArray b1 = FileNameFromEdit(p1), b2 = FileNameFromEdit(p2);
    const std::shared_ptr<std::stop_source> stop = m_stop;
    // A QPointer, because SetBusy or the dialog's end may delete the bar before a posted update
    // runs; the update then does nothing.
    const QPointer<QProgressDialog> bar = progress;
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("compare files"), Executor::Lane::MayHang,
        [b1, b2, stop, bar](const Executor::Task& task) {
            Found found;
            // File 1 is looked at first. If it is missing, it is reported and file 2 is not looked
            // at.
            const std::optional<compare::FileFacts> f1 = compare::ReadFileFacts(b1, &found.missingError);
            if (!f1) {
                found.missing = 1;
                return found;
            }
            const std::optional<compare::FileFacts> f2 = compare::ReadFileFacts(b2, &found.missingError);
            if (!f2) {
                found.missing = 2;
                return found;
            }
            found.f1 = *f1;
            found.f2 = *f2;
            // An empty file needs no reading: the facts alone make the report.
            if (f1->size == 0 || f2->size == 0) return found;
            // Leaving the program stops the reading as the Cancel button does.
            std::stop_callback leave(task.StopToken(), [stop] { stop->request_stop(); });
            int shown = -1;
            found.diff = compare::CompareBytes(b1, b2, stop->get_token(), [&](qint64 done, qint64 total) {
                // Progress in thousandths: 250 of 1000 bytes gives 250. A zero total counts as
                // finished (1000).
                const int permille = total > 0 ? int(done * 1000 / total) : 1000;
                // Only a changed value is posted, so the dialog's thread is not sent one update
                // for every block read.
                if (permille == shown) return;
                shown = permille;
                // Posted to the dialog's thread, because widgets must not be touched from the
                // worker.
                task.Post([bar, permille] {
                    if (bar) bar->setValue(permille);
                });
            });
            return found;
        },
        this,
        [this, p1, p2](const Found& found) {
            // Runs on the dialog's thread. SetBusy(false) comes first so the progress window is
            // gone before any message box below.
            SetBusy(false);
            if (found.missing) {
                // missing is 1 or 2; it picks both the path named in the message and the edit that
                // gets the focus.
                const QString& path = found.missing == 1 ? p1 : p2;
                Refuse(found.missing == 1 ? m_edit1 : m_edit2, RefusalText(path, found.missingError));
                return;
            }
            ShowReport(compare::Report(found.f1, found.f2, found.diff));
            Q_EMIT answered();
        });
    // Run refused the task, so its error text is shown and the request counts as answered.
    if (!h) {
        SetBusy(false);
        MsgText(h.Error(), MB_OK | MB_ICONERROR, this);
        Q_EMIT answered();
    }
}

// Only a name that is not there is said to be missing; a folder, a device or a file
// that cannot be looked at is called what it is.
QString DlgCompareFiles::RefusalText(const QString& path, int err) {
    // errno values from looking at the path. A path under a name that is a file gives ENOTDIR and
    // is called missing, as is 0 when no error was recorded.
    switch (err) {
        case 0:
        case ENOENT:
        case ENOTDIR: return QStringLiteral("File %1 does not exist.").arg(path);
        case EISDIR: return QStringLiteral("%1 is a folder, not a file.").arg(path);
        case EINVAL: return QStringLiteral("%1 is not a regular file.").arg(path);
        // Any other error: the path, a blank line, then the system's text for that error.
        default: return path + QStringLiteral("\n\n") + SystemErrorText(err);
    }
}

void DlgCompareFiles::ShowReport(const QString& report) {
    // Stored as written; only the shown copy is changed.
    m_report = report;
    QString shown = report;
    // The pane takes plain newlines. A final break is dropped so no empty last line shows.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    m_results->setPlainText(shown);
    // Scrolled to the end so the last lines of the report are in view.
    m_results->moveCursor(QTextCursor::End);
    m_results->ensureCursorVisible();
}

void DlgCompareFiles::RunExternal() {
    if (m_busy) return;
    // No callback at all and a callback that answers false give the same message.
    if (!m_runExternal || !m_runExternal(m_last1, m_last2))
        MsgText(QStringLiteral("Cannot  run the external file comparer. Make sure it is configured properly and then "
                               "try again."),
                MB_OK | MB_ICONERROR, this);
}

void DlgCompareFiles::Browse(QLineEdit* edit) {
    const QString start = CleanPath(edit->text());
    // The file dialog starts at the cleaned current text. Cancelling it returns an empty string
    // and leaves the edit alone.
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), start);
    if (!chosen.isEmpty()) edit->setText(chosen);
}

void DlgCompareFiles::reject() {
    // The first Close stops the reading and keeps the report; a second one (a file that
    // does not answer at all) closes, and what the worker finds later is dropped.
    if (m_busy && m_stop && !m_stop->stop_requested()) {
        m_stop->request_stop();
        return;
    }
    // Not busy, or a stop was already asked for: the dialog closes.
    CResizingDialog::reject();
}

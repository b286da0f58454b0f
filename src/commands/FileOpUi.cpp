/*
 * Turns a file operation's questions and progress into dialogs on the GUI thread. Each question
 * (conflict, failure, confirmation) runs its message box inside the gate. Cancel is passed as the
 * answer for a gate that is closed. A conflict's Rename choice keeps asking for a name until the
 * text turns back into file-name bytes or the user gives up. The progress window follows the job's
 * progress signal and keeps paused time apart from running time, so speed and time left count only
 * time spent working; it closes itself when the job finishes or is destroyed.
 */
#include "commands/FileOpUi.h"

#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/fileop/FileOpJob.h"
#include "ui/ElidedLabel.h"
#include "panel/FolderModel.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Only whole seconds of the modification time are shown, in local time; a folder gets no size.
QString Describe(const FileOpItemFacts& f) {
    const QString when = QDateTime::fromSecsSinceEpoch(f.mtime.tv_sec).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (f.isDir) return QStringLiteral("folder, modified %1").arg(when);
    return QStringLiteral("%1, modified %2")
        .arg(FolderModel::FormatSize(f.size), when);
}

}  // namespace

std::unique_ptr<QInputDialog> NewRenameDialog(QWidget* parent, const QString& offered) {
    auto dlg = std::make_unique<QInputDialog>(parent);
    dlg->setWindowTitle(QStringLiteral("Rename"));
    dlg->setLabelText(QStringLiteral("New name:"));
    dlg->setTextValue(offered);
    // Wide enough for the name offered (within most of the screen), not the toolkit's
    // narrow default that hides its end.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // Example: on a 1920-pixel-wide screen most is 1280, so the box may grow to 1240; with no
    // screen at all the cap is 800, leaving 760.
    const int most = screen ? screen->availableGeometry().width() * 2 / 3 : 800;
    // The dialog's own layout sets its minimum: the box asks for the room.
    if (auto* edit = dlg->findChild<QLineEdit*>()) {
        const int room = edit->fontMetrics().horizontalAdvance(offered) + 24;
        // The lower bound of 320 always wins over a small cap, so a 100-pixel name still gets a
        // 320-pixel box.
        edit->setMinimumWidth(std::clamp(room, 320, std::max(320, most - 40)));
    }
    return dlg;
}

// The questions copy what they show: a worker answered Cancel (closing) stops waiting
// and its arguments go, while a dialog already on screen may still be open.
ConflictAnswer GuiFileOpAsk::Conflict(const FileOpConflict& c) {
    // The box has no plain Yes or No; each answer is matched by the button pointer that was
    // clicked.
    return m_gate.Ask<ConflictAnswer>([this, c] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Veltrane"),
                        QStringLiteral("The destination already has an item with this name:\n\n%1\n(%2)\n\nReplace it with\n\n%3\n(%4)?")
                            .arg(QFile::decodeName(c.target), Describe(c.targetFacts), QFile::decodeName(c.source),
                                 Describe(c.sourceFacts)),
                        QMessageBox::NoButton, m_parent);
        QPushButton* overwrite = box.addButton(QStringLiteral("&Overwrite"), QMessageBox::AcceptRole);
        QPushButton* all = box.addButton(QStringLiteral("Overwrite &All"), QMessageBox::AcceptRole);
        QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
        QPushButton* skipAll = box.addButton(QStringLiteral("S&kip All"), QMessageBox::RejectRole);
        QPushButton* rename = box.addButton(QStringLiteral("&Rename..."), QMessageBox::ActionRole);
        // Segments are named by their number, a merged file by its series.
        if (c.kind == FileOp::Split || c.kind == FileOp::Merge) rename->hide();
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Enter skips rather than overwrites.
        box.setDefaultButton(skip);
        box.exec();
        QAbstractButton* b = box.clickedButton();
        if (b == overwrite) return ConflictAnswer{ConflictChoice::Overwrite, {}};
        if (b == all) return ConflictAnswer{ConflictChoice::OverwriteAll, {}};
        if (b == skipAll) return ConflictAnswer{ConflictChoice::SkipAll, {}};
        if (b == rename) {
            const QByteArray target = c.target;
            // Reversibly: the bytes of the offered name that are not text stay as they are.
            QString offered = FileNameToEdit(c.freeName.isEmpty() ? target.mid(target.lastIndexOf('/') + 1) : c.freeName);
            // A refused name brings a fresh dialog; only an encodable name leaves the loop with
            // Rename.
            for (;;) {
                const std::unique_ptr<QInputDialog> dlg = NewRenameDialog(m_parent, offered);
                const bool ok = dlg->exec() == QDialog::Accepted;
                const QString name = dlg->textValue();
                // Closing the name dialog or leaving it empty skips this item and does not cancel
                // the operation.
                if (!ok || name.isEmpty()) return ConflictAnswer{ConflictChoice::Skip, {}};
                bool encodable = false;
                const QByteArray bytes = FileNameFromEdit(name, &encodable);
                if (encodable) return ConflictAnswer{ConflictChoice::Rename, bytes};
                MsgText(NotAFileNameText(), MB_OK | MB_ICONERROR, m_parent);
                // The refused text is offered again so that the user can correct it instead of
                // retyping it.
                offered = name;
            }
        }
        if (b == cancel) return ConflictAnswer{ConflictChoice::Cancel, {}};
        (void)skip;
        // Skip, and any other outcome such as a box closed without a click, end here as Skip.
        return ConflictAnswer{ConflictChoice::Skip, {}};
    }, ConflictAnswer{ConflictChoice::Cancel, {}});
}

// Retry, Skip and Skip All map to their buttons; Escape or Cancel falls to Cancel. The stamping
// text is used only when the failing step is Metadata; every other step shows the path and the
// system's error text.
FailureChoice GuiFileOpAsk::Failure(const FileOpFailure& f) {
    return m_gate.Ask<FailureChoice>([this, f] {
        const QString text =
            f.step == FileOpStep::Metadata
                ? QStringLiteral("Cannot stamp '%1'. Possible reasons are: the object is read-only; you don't have "
                                 "permission to modify this object, or the new time or date is out of range.\n\n%2")
                : QStringLiteral("%1\n\n%2");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Veltrane"),
                        text.arg(QFile::decodeName(f.path), SystemErrorText(f.error)), QMessageBox::NoButton, m_parent);
        QPushButton* retry = box.addButton(QStringLiteral("&Retry"), QMessageBox::AcceptRole);
        QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
        QPushButton* skipAll = box.addButton(QStringLiteral("S&kip All"), QMessageBox::RejectRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(skip);
        box.exec();
        QAbstractButton* b = box.clickedButton();
        if (b == retry) return FailureChoice::Retry;
        if (b == skip) return FailureChoice::Skip;
        if (b == skipAll) return FailureChoice::SkipAll;
        return FailureChoice::Cancel;
    }, FailureChoice::Cancel);
}

// The confirmations the worker may ask for, as Yes, No or Cancel; anything but Yes or No, Escape
// included, is Cancel.
YesNoAll GuiFileOpAsk::Question(const FileOpQuestion& q) {
    return m_gate.Ask<YesNoAll>([this, q] {
        QString text;
        const QString path = QFile::decodeName(q.path);
        // What cannot be taken back is never the default answer.
        unsigned defaultButton = MB_DEFBUTTON2;
        const QString cannotUndo = QStringLiteral("\n\nThis cannot be undone.");
        switch (q.what) {
            case FileOpQuestion::ConfirmDelete:
                text = (q.count == 1 ? QStringLiteral("Are you sure you want to delete \"%1\" for good?").arg(path)
                                     : QStringLiteral("Are you sure you want to delete these %1 items for good?").arg(q.count)) +
                       cannotUndo;
                break;
            case FileOpQuestion::ConfirmTrash:
                text = q.count == 1
                           ? QStringLiteral("Are you sure you want to move \"%1\" to the Trash?").arg(path)
                           : QStringLiteral("Are you sure you want to move these %1 items to the Trash?").arg(q.count);
                defaultButton = MB_DEFBUTTON1;
                break;
            case FileOpQuestion::CreateDestination:
                text = QStringLiteral("The folder %1 does not exist.\n\nCreate it?").arg(path);
                defaultButton = MB_DEFBUTTON1;
                break;
            case FileOpQuestion::DeleteForGoodInstead:
                text = QStringLiteral("%1 cannot be moved to the Trash (%2).\n\nDelete it for good instead?")
                           .arg(path, SystemErrorText(q.error)) +
                       cannotUndo;
                break;
            case FileOpQuestion::WipeHardLinked:
                text = QStringLiteral("%1 has other names: wiping it destroys their content too.\n\nWipe it?").arg(path) +
                       cannotUndo;
                break;
            case FileOpQuestion::DeleteSplitSource:
                text = QStringLiteral("The following file has been split:\n\n%1\n\nAre you sure you want to delete it?").arg(path);
                break;
            case FileOpQuestion::DeleteMergedSegment:
                text = QStringLiteral("The following segment has been merged:\n\n%1\n\nAre you sure you want to delete it?")
                           .arg(path);
                break;
        }
        switch (MsgText(text, MB_YESNOCANCEL | MB_ICONQUESTION | defaultButton, m_parent)) {
            case IDYES: return YesNoAll::Yes;
            case IDNO: return YesNoAll::No;
            default: return YesNoAll::Cancel;
        }
    }, YesNoAll::Cancel);
}

// The window deletes itself when closed, and it is closed when the job finishes or is destroyed. A
// progress value is scaled to 0–1000 so that the bar can show tenths of a percent.
FileOpProgressWnd::FileOpProgressWnd(FileOpJob* job, const QString& title, QWidget* parent)
    : QDialog(parent), m_job(job) {
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_item = new ElidedLabel(Qt::ElideMiddle, this);
    m_item->setMinimumWidth(420);
    m_counts = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    layout->addWidget(m_item);
    layout->addWidget(m_bar);
    layout->addWidget(m_counts);
    auto* buttons = new QDialogButtonBox(this);
    m_pause = buttons->addButton(QStringLiteral("&Pause"), QDialogButtonBox::ActionRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(m_pause, &QPushButton::clicked, this, [this] { SetPaused(!m_paused); });
    // Cancel only asks the job to stop; the window stays until the job's finished signal closes
    // it.
    connect(cancel, &QPushButton::clicked, this, [this] { m_job->Cancel(); });
    connect(job, &FileOpJob::progress, this, &FileOpProgressWnd::OnProgress);
    connect(job, &FileOpJob::finished, this, &QDialog::close);
    // The job is held as a QPointer, so the window does not act on a job that is gone.
    connect(job, &QObject::destroyed, this, &QDialog::close);
    m_clock.start();
    // Short operations never flash a window, and a question being asked stays on top.
    auto* timer = new QTimer(this);
    timer->setInterval(700);
    // The timer keeps firing every 700 ms while another modal window, such as a question, is
    // active, and stops once none is. The window is shown only if the job is still running by
    // then.
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != parentWidget()) return;
        timer->stop();
        if (m_job && m_job->IsRunning()) show();
    });
    timer->start();
}

void FileOpProgressWnd::reject() {
    if (m_job && m_job->IsRunning()) {
        m_job->Cancel();
        return;
    }
    // The job is gone or stopped, so the window may close and, being delete-on-close, goes away.
    QDialog::reject();
}

// Example: 52,428,800 of 104,857,600 bytes after 2000 ms gives 26,214,400 per second and 2 s left.
// Nothing past the counts is added in the first 500 ms or before any byte is done.
QString FileOpProgressWnd::Describe(const FileOpStatus& s, qint64 elapsedMs, bool paused) {
    const auto size = [](quint64 v) { return FolderModel::FormatSize(v); };
    QString text = QStringLiteral("%1 of %2 items, %3 of %4").arg(s.itemsDone).arg(s.itemsTotal).arg(size(s.bytesDone), size(s.bytesTotal));
    // Nothing moves while paused: a speed or a time left would be made up.
    if (paused) return text + QStringLiteral(", Paused");
    if (elapsedMs > 500 && s.bytesDone > 0) {
        const double perSecond = double(s.bytesDone) * 1000.0 / double(elapsedMs);
        text += QStringLiteral(", %1/s").arg(size(quint64(perSecond)));
        if (s.bytesTotal > s.bytesDone && perSecond > 0) {
            const qint64 left = qint64(double(s.bytesTotal - s.bytesDone) / perSecond);
            // Minutes are rounded up: 61 s left shows as 2 min.
            text += QStringLiteral(", %1 left").arg(left >= 60 ? QStringLiteral("%1 min").arg((left + 59) / 60)
                                                              : QStringLiteral("%1 s").arg(left));
        }
    }
    return text;
}

qint64 FileOpProgressWnd::RunningMs() const {
    // Example: 10,000 ms since start with 3000 ms of earlier pauses and a pause running for 1000
    // ms gives 6000.
    return m_clock.elapsed() - m_pausedMs - (m_paused ? m_pauseClock.elapsed() : 0);
}

void FileOpProgressWnd::SetPaused(bool pause) {
    // Repeated requests for the state already set, or any request once the job has gone, change
    // nothing.
    if (!m_job || pause == m_paused) return;
    m_job->SetPaused(pause);
    if (pause)
        m_pauseClock.start();
    else
        m_pausedMs += m_pauseClock.elapsed();
    m_paused = pause;
    m_pause->setText(pause ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    // The last status is redrawn at once so that "Paused" appears, or speed returns, without
    // waiting for the next progress report.
    m_counts->setText(Describe(m_last, RunningMs(), m_paused));
}

void FileOpProgressWnd::OnProgress(const FileOpStatus& s) {
    // Kept for SetPaused, which redraws the counts between progress reports.
    m_last = s;
    m_item->setText(QFile::decodeName(s.currentItem));
    m_counts->setText(Describe(s, RunningMs(), m_paused));
    // Bytes drive the bar when known, otherwise items: 3 of 4 items with no byte total gives 750;
    // with neither total, the bar keeps its value.
    if (s.bytesTotal > 0)
        m_bar->setValue(int(s.bytesDone * 1000 / s.bytesTotal));
    else if (s.itemsTotal > 0)
        m_bar->setValue(int(s.itemsDone * 1000 / s.itemsTotal));
}

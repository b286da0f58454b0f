#pragma once

#include "corelib/fileop/AskGate.h"
#include "corelib/fileop/FileOp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>

class ElidedLabel;
class FileOpJob;
class QInputDialog;
class QLabel;
class QProgressBar;
class QPushButton;

// The question for a new name when an item is in the way, sized for the name offered.
std::unique_ptr<QInputDialog> NewRenameDialog(QWidget* parent, const QString& offered);

// Asks the user from the operation's worker: each question waits for a dialog on the
// GUI thread. Once it is closed or destroyed, or the application closes, every question
// answers Cancel at once (see AskGate), so that no worker waits for a window that is
// going.
class GuiFileOpAsk final : public FileOpAsk {
public:
    explicit GuiFileOpAsk(QWidget* parent) : m_parent(parent) {}
    ConflictAnswer Conflict(const FileOpConflict& conflict) override;
    FailureChoice Failure(const FileOpFailure& failure) override;
    YesNoAll Question(const FileOpQuestion& question) override;
    void Close() { m_gate.Close(); }

private:
    // A worker may still ask after its window has gone.
    QPointer<QWidget> m_parent;
    AskGate m_gate;
};

// The window of a running operation: shown after a short delay, with the current item,
// bytes, items, speed and time left (none while paused), Pause and Cancel. Its parent may
// be the modal dialog that waits for the operation (Rename).
class FileOpProgressWnd : public QDialog {
    Q_OBJECT
public:
    FileOpProgressWnd(FileOpJob* job, const QString& title, QWidget* parent = nullptr);
    // elapsedMs counts only the time the operation ran, not the time it was paused.
    static QString Describe(const FileOpStatus& status, qint64 elapsedMs, bool paused = false);

protected:
    // Escape, the close button and Alt+F4 cancel a running operation rather than hide
    // its window; the window goes when the operation has stopped.
    void reject() override;

private:
    void OnProgress(const FileOpStatus& status);
    void SetPaused(bool paused);
    qint64 RunningMs() const;

    QPointer<FileOpJob> m_job;
    QElapsedTimer m_clock;
    QElapsedTimer m_pauseClock;
    qint64 m_pausedMs = 0;
    bool m_paused = false;
    FileOpStatus m_last;
    ElidedLabel* m_item;
    QLabel* m_counts;
    QProgressBar* m_bar;
    QPushButton* m_pause;
};

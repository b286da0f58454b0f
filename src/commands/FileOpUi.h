#pragma once

#include "corelib/fileop/FileOp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

class FileOpJob;
class QLabel;
class QProgressBar;
class QPushButton;

// Asks the user from the operation's worker: each question waits for a dialog on the
// GUI thread.
class GuiFileOpAsk final : public FileOpAsk {
public:
    explicit GuiFileOpAsk(QWidget* parent) : m_parent(parent) {}
    ConflictAnswer Conflict(const FileOpConflict& conflict) override;
    FailureChoice Failure(const FileOpFailure& failure) override;
    YesNoAll Question(const FileOpQuestion& question) override;

private:
    QWidget* m_parent;
};

// The window of a running operation: shown after a short delay, with the current item,
// bytes, items, speed and time left, Pause and Cancel.
class FileOpProgressWnd : public QDialog {
    Q_OBJECT
public:
    FileOpProgressWnd(FileOpJob* job, const QString& title, QWidget* parent = nullptr);
    static QString Describe(const FileOpStatus& status, qint64 elapsedMs);

protected:
    // Escape, the close button and Alt+F4 cancel a running operation rather than hide
    // its window; the window goes when the operation has stopped.
    void reject() override;

private:
    void OnProgress(const FileOpStatus& status);

    QPointer<FileOpJob> m_job;
    QElapsedTimer m_clock;
    QLabel* m_item;
    QLabel* m_counts;
    QProgressBar* m_bar;
    QPushButton* m_pause;
};

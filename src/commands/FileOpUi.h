#pragma once

#include "corelib/fileop/FileOp.h"

#include <QDialog>
#include <QElapsedTimer>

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

private:
    void OnProgress(const FileOpStatus& status);

    FileOpJob* m_job;
    QElapsedTimer m_clock;
    QLabel* m_item;
    QLabel* m_counts;
    QProgressBar* m_bar;
    QPushButton* m_pause;
};

#pragma once

#include <QMainWindow>

// The program's main window.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);

    // Whether the program may close now (asked by other instances before a restart).
    bool CanClose() const;

protected:
    void closeEvent(QCloseEvent* event) override;
};

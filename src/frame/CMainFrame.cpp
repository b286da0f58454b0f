#include "frame/CMainFrame.h"

#include "app/VltrnApp.h"

#include <QCloseEvent>

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QStringLiteral("Veltrane"));
    resize(1000, 680);
}

bool CMainFrame::CanClose() const { return true; }

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!CanClose()) {
        event->ignore();
        // A restart waits for this close; without it, it must not stay armed.
        if (VltrnApp* app = VltrnApp::Instance()) app->OnCloseRefused();
        return;
    }
    QMainWindow::closeEvent(event);
}

#pragma once

#include "ui/ResizingDialog.h"

#include <QString>

class QLineEdit;

// Copy, Move and Delete in a folder that is not a file-system folder (the Trash):
// what is selected, where it is and, for Copy and Move, where it goes. The caller does
// the work after OK.
class DlgFileOpVirtual : public CResizingDialog {
    Q_OBJECT
public:
    // command: Cmd::Copy, Cmd::Move or Cmd::Delete. selection: the one item's display
    // text, or empty for count objects.
    DlgFileOpVirtual(int command, const QString& selection, int count, const QString& fromFolder,
                     const QString& toFolder, QByteArray* placement, QWidget* parent = nullptr);

    QString SelectionText() const { return m_selectionText; }
    QLineEdit* FromFolder() const { return m_from; }
    QLineEdit* ToFolder() const { return m_to; }

Q_SIGNALS:
    void helpRequested();

private:
    QString m_selectionText;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
};

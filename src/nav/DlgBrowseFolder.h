#pragma once

#include "ui/ResizingDialog.h"

#include <QList>

class CHistComboBox;
class QListWidget;
class RegStore;

// Go to: the user's special folders and a path box with its history. The folders the
// user hid stay out of the list until unhidden.
class DlgBrowseFolder : public CResizingDialog {
    Q_OBJECT
public:
    // hidden: folder numbers, changed in place; placement: the "DlgGoto" record.
    DlgBrowseFolder(const QString& initialPath, QList<quint32>* hidden, QByteArray* placement,
                    QWidget* parent = nullptr, RegStore* store = nullptr);

    // The path typed or chosen, without a trailing '/' (but "/" itself).
    QString Result() const { return m_result; }

    QListWidget* List() const { return m_list; }
    CHistComboBox* PathBox() const { return m_path; }
    // The list's context menu for the entry at row (-1: none), as it would open.
    void FillMenu(class QMenu& menu, int row);

    void accept() override;

Q_SIGNALS:
    void helpRequested();


private:
    void Fill(int selectNumber = -1);
    void Hide(int number);
    void Unhide(int number);

    QList<quint32>* m_hidden;
    QListWidget* m_list;
    CHistComboBox* m_path;
    QString m_result;
};

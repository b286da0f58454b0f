#pragma once

#include "ui/ResizingDialog.h"

#include <QList>

#include <functional>

class CHistComboBox;
class QListWidget;
class RegStore;

// Go to: the user's special folders and a path box with its history. The folders the
// user hid stay out of the list until unhidden. OK closes only on a path that is there;
// it is looked at on a worker, so that a mount that does not answer cannot freeze the
// dialog.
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
    bool IsChecking() const { return m_checking; }

    // How a path is looked at (errno, 0 when it is there; called on a worker) and how
    // long the dialog waits for the answer. Tests replace them.
    using PathCheck = std::function<int(const QString& path)>;
    void SetPathCheck(PathCheck check, int timeoutMs);

Q_SIGNALS:
    void helpRequested();

protected:
    void OnInitialLayout(QRect& r) override;


private:
    void Checked(int generation, const QString& text, int error);
    void Fill(int selectNumber = -1);
    void Hide(int number);
    void Unhide(int number);

    QList<quint32>* m_hidden;
    QListWidget* m_list;
    CHistComboBox* m_path;
    QString m_result;
    QString m_base;  // the panel's folder: a relative path lies in it
    PathCheck m_check;
    int m_timeoutMs;
    int m_generation = 0;
    bool m_checking = false;
};

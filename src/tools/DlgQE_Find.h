#pragma once

#include "ui/ResizingDialog.h"

class CHistComboBox;
class DlgQuickEdit;
class QCheckBox;
class QLabel;
class QPushButton;
class iQEHost;

// The modeless Find dialog of one editor window: find and replace boxes with their
// histories, Match case, Find Next, Replace, Replace All.
class DlgQE_Find : public CResizingDialog {
    Q_OBJECT
public:
    DlgQE_Find(DlgQuickEdit& editor, iQEHost& host);

    // name: the editor's file name; empty for an untitled text.
    void UpdateTitle(const QString& name);

    void FindNext();
    void Replace();
    void ReplaceAll();

    CHistComboBox* FindBox() const { return m_findBox; }
    CHistComboBox* ReplaceBox() const { return m_replaceBox; }
    QCheckBox* MatchCaseBox() const { return m_matchCase; }
    QCheckBox* ReplaceOnBox() const { return m_replaceOn; }
    QPushButton* ReplaceButton() const { return m_replace; }
    QPushButton* ReplaceAllButton() const { return m_replaceAll; }
    QPushButton* CloseButton() const { return m_close; }
    QString StatusText() const;

    void done(int result) override;

protected:
    void changeEvent(QEvent* e) override;

private:
    void UpdateReplaceControls();
    bool DoFindNext();

    DlgQuickEdit& m_editor;
    iQEHost& m_host;
    QString m_name;
    bool m_titled = false;
    CHistComboBox* m_findBox = nullptr;
    CHistComboBox* m_replaceBox = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_replaceOn = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_replaceAll = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_status = nullptr;
};

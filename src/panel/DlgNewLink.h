#pragma once

#include "ui/ResizingDialog.h"

#include <QByteArray>

class CHistComboBox;
class QLabel;
class QLineEdit;
class RegStore;

// New symbolic link: a link name in the panel's folder and the path it points to.
// OK makes the link on a worker (the folder may be on a volume that does not answer)
// and closes only when it was made; an existing name is never replaced.
class DlgNewLink : public CResizingDialog {
    Q_OBJECT
public:
    // folder: where the link goes (bytes); target: the first offer (the other panel's
    // folder); placement: the "DlgJunctionPoint" record.
    DlgNewLink(const QByteArray& folder, const QString& target, QByteArray* placement,
               QWidget* parent = nullptr, RegStore* store = nullptr);

    // The name of the link made (bytes), after OK.
    QByteArray LinkName() const { return m_made; }

    QLineEdit* NameEdit() const { return m_name; }
    CHistComboBox* TargetBox() const { return m_target; }
    bool IsBusy() const { return m_busy; }

    void accept() override;

    // Makes folder/name a symbolic link to target; never replaces what is there.
    // 0 or the errno. Touches the file system: call it from a worker.
    static int CreateLink(const QByteArray& folder, const QByteArray& name, const QByteArray& target);

Q_SIGNALS:
    void helpRequested();

protected:
    void OnInitialLayout(QRect& r) override;

private:
    void Created(const QByteArray& name, int error);

    QByteArray m_folder;
    QLineEdit* m_name;
    CHistComboBox* m_target;
    QByteArray m_made;
    bool m_busy = false;
};

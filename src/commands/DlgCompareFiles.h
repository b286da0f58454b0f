#pragma once

#include "ui/ResizingDialog.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <stop_token>

class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;

// Compare Files: two files compared byte for byte, with a short report of which is newer,
// which is larger and where their contents first differ. The files are read by a worker;
// while it reads, the dialog's controls wait and Close (or Escape) cancels the reading.
class DlgCompareFiles : public CResizingDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 936;

    // Paths that name no file are cleared at the start; with both present the dialog
    // compares at once. runExternal(file1, file2) starts the external comparer and
    // answers whether it could.
    DlgCompareFiles(const QString& file1, const QString& file2, QByteArray* placement, QWidget* parent = nullptr,
                    std::function<bool(const QString&, const QString&)> runExternal = {});
    ~DlgCompareFiles() override;

    QLineEdit* File1() const { return m_edit1; }
    QLineEdit* File2() const { return m_edit2; }
    QPushButton* CompareButton() const { return m_compare; }
    QPushButton* ExternalButton() const { return m_external; }
    // The report as written, line breaks "\r\n".
    QString ReportText() const { return m_report; }
    bool IsBusy() const { return m_busy; }

    // The Compare button.
    void Compare();
    // The External comparer... button.
    void RunExternal();

    // While a comparison runs: cancels it and stays open.
    void reject() override;

    // The message for a path that cannot be compared (err from looking at it).
    static QString RefusalText(const QString& path, int err);

Q_SIGNALS:
    void helpRequested();
    // The start-up check or a Compare has been answered (report or refusal).
    void answered();

private:
    void CheckAtStart();
    void Browse(QLineEdit* edit);
    void SetBusy(bool busy);
    void ShowReport(const QString& report);
    void Refuse(QLineEdit* edit, const QString& text);

    QLineEdit* m_edit1;
    QLineEdit* m_edit2;
    QPlainTextEdit* m_results;
    QPushButton* m_browse1;
    QPushButton* m_browse2;
    QPushButton* m_compare;
    QPushButton* m_external;
    QPushButton* m_close;
    QPointer<QProgressDialog> m_progress;
    std::function<bool(const QString&, const QString&)> m_runExternal;
    QString m_last1, m_last2;  // as last taken from the edits
    QString m_report;
    std::shared_ptr<std::stop_source> m_stop;
    bool m_busy = false;
};

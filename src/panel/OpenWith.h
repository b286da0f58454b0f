#pragma once

#include "corelib/AppDatabase.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;

struct OpenFailure;
// Says why the desktop could not open a document (name as shown, path as used) and,
// when another application might, offers to choose one.
void ReportOpenFailure(QWidget* parent, const QString& name, const QString& path, const QString& workingDir,
                       const OpenFailure& failure);

// Asks which application opens the files and starts it.
class DlgOpenWith : public QDialog {
    Q_OBJECT
public:
    DlgOpenWith(const QStringList& absPaths, const QString& workingDir, QWidget* parent = nullptr);
    ~DlgOpenWith() override;

    // Modal; true when an application was started.
    static bool Run(QWidget* parent, const QStringList& absPaths, const QString& workingDir);

    bool IsLoaded() const { return m_loaded; }
    QString MimeType() const { return m_mime; }
    QListWidget* AppList() const { return m_list; }
    QCheckBox* AlwaysBox() const { return m_always; }
    QLineEdit* CommandEdit() const { return m_command; }
    QDialogButtonBox* Buttons() const { return m_buttons; }
    // Selects the row of the application with this id; false when it is not listed.
    bool SelectApp(const QString& id);

    void accept() override;

Q_SIGNALS:
    void loaded();

private:
    struct Loaded;
    void OnLoaded(const std::shared_ptr<Loaded>& data);
    void UpdateButtons();
    std::optional<DesktopApp> ChosenApp() const;

    QStringList m_paths;
    QString m_workingDir;
    QString m_mime;
    bool m_sameType = true;
    bool m_loaded = false;
    QList<DesktopApp> m_apps;  // by the row's data
    QLabel* m_prompt;
    QListWidget* m_list;
    QCheckBox* m_always;
    QLineEdit* m_command;
    QDialogButtonBox* m_buttons;
};

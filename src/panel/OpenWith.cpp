/*
 * Lets the user pick an application to open one or more files with, either from a list or as a
 * typed command. The constructor builds the widgets around a "Loading..." row and hands the slow
 * work to an executor: finding each file's type and loading the desktop's applications into a
 * Loaded record. OnLoaded then runs with that record, replacing the placeholder with headings and
 * application rows. Each application row points into m_apps through kAppRole. ChosenApp prefers a
 * typed command to the list selection, and both UpdateButtons and accept rely on it.
 * ReportOpenFailure opens the dialog when a launch has failed in a way another application might
 * get past.
 */
#include "panel/OpenWith.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/RunFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// ---- The dialog

namespace {


// An absolute path is loaded as an icon file, anything else as a theme name. Each null result
// falls back to the next candidate: first the generic executable theme icon, then the style's file
// icon.
QIcon AppIcon(const QString& icon) {
    QIcon i = QDir::isAbsolutePath(icon) ? QIcon(icon) : QIcon::fromTheme(icon);
    if (i.isNull()) i = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (i.isNull()) i = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return i;
}

// Handlers and ChosenApp test this role with isValid() to tell application rows from the headings
// and the loading row.
constexpr int kAppRole =
    Qt::UserRole + 1;  // index into the dialog's applications; none on headings

}  // namespace

// Filled on the worker and passed to OnLoaded. mime and comment come from the first path; sameType
// turns false once any later path has another type.
struct DlgOpenWith::Loaded {
    QString mime;
    QString comment;
    bool sameType = true;
    QString defaultId;
    QList<DesktopApp> recommended;
    QList<DesktopApp> listed;
};

DlgOpenWith::DlgOpenWith(const QStringList& absPaths, const QString& workingDir, QWidget* parent)
    : QDialog(parent), m_paths(absPaths), m_workingDir(workingDir) {
    setObjectName(QStringLiteral("DlgOpenWith"));
    setWindowTitle(QStringLiteral("Open with"));
    auto* layout = new QVBoxLayout(this);
    // One path "/a/notes.txt" gives "\"notes.txt\""; three paths give "3 items".
    const QString what = absPaths.size() == 1
                             ? QStringLiteral("\"%1\"").arg(QFileInfo(absPaths.front()).fileName())
                             : QStringLiteral("%1 items").arg(absPaths.size());
    m_prompt = new QLabel(QStringLiteral("Choose the application to open %1:").arg(what), this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);
    m_list = new QListWidget(this);
    m_list->addItem(QStringLiteral("Loading..."));
    // Without flags the placeholder cannot be selected, and it has no kAppRole, so Ok stays
    // disabled until the list is loaded.
    m_list->item(0)->setFlags(Qt::NoItemFlags);
    layout->addWidget(m_list, 1);
    auto* commandLabel =
        new QLabel(QStringLiteral("Or a &command (%f stands for the file):"), this);
    m_command = new QLineEdit(this);
    commandLabel->setBuddy(m_command);
    layout->addWidget(commandLabel);
    layout->addWidget(m_command);
    m_always =
        new QCheckBox(QStringLiteral("&Always use this application for this kind of file"), this);
    layout->addWidget(m_always);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DlgOpenWith::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item->data(kAppRole).isValid()) accept();
    });
    // Choosing an application clears the command, so the list and the command line never both
    // count. Clearing the text sends an empty textChanged, which leaves the list alone.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && item->data(kAppRole).isValid()) m_command->clear();
        UpdateButtons();
    });
    // Blank or space-only text keeps the list selection; real text clears it, so the command wins.
    connect(m_command, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty()) m_list->setCurrentItem(nullptr);
        UpdateButtons();
    });
    resize(420, 480);
    UpdateButtons();

    // The file's type (which may read its contents) and the desktop's applications come
    // from a worker: a slow volume must not hold the window.
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("applications for ") + absPaths.value(0), Executor::Lane::MayHang,
        [absPaths](const Executor::Task&) {
        auto data = std::make_shared<Loaded>();
        QMimeDatabase db;
        for (const QString& p : absPaths) {
            const QMimeType t = db.mimeTypeForFile(p);
            if (data->mime.isEmpty()) {
                data->mime = t.name();
                data->comment = t.comment();
            } else if (t.name() != data->mime) {
                data->sameType = false;
            }
        }
        const AppDatabase apps = AppDatabase::Load();
        // Recommendations and the default need a known type; the full list is loaded regardless.
        if (!data->mime.isEmpty()) {
            data->recommended = apps.AppsForMimeType(data->mime);
            data->defaultId = apps.DefaultAppId(data->mime);
        }
        data->listed = apps.ListedApps();
        return data;
    },
    this, [this](const std::shared_ptr<Loaded>& data) { OnLoaded(data); });
    // When the task cannot start, an empty record is queued instead. The dialog then still leaves
    // its loading state, showing only "Other applications", and loaded() is emitted from the event
    // loop after the constructor has returned.
    if (!started) {
        auto data = std::make_shared<Loaded>();
        QMetaObject::invokeMethod(this, [this, data] { OnLoaded(data); }, Qt::QueuedConnection);
    }
}

DlgOpenWith::~DlgOpenWith() = default;

void DlgOpenWith::OnLoaded(const std::shared_ptr<Loaded>& data) {
    m_mime = data->mime;
    m_sameType = data->sameType;
    m_list->clear();
    m_apps.clear();
    QFont headingFont = m_list->font();
    headingFont.setBold(true);
    const auto heading = [&](const QString& text) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(Qt::ItemIsEnabled);
        item->setFont(headingFont);
    };
    const auto add = [&](const DesktopApp& app, bool isDefault) {
        auto* item = new QListWidgetItem(
            AppIcon(app.icon), isDefault ? app.name + QStringLiteral(" (default)") : app.name,
            m_list);
        item->setData(kAppRole, int(m_apps.size()));
        item->setToolTip(app.exec);
        m_apps << app;
    };
    // Ids already shown as recommended are skipped under "Other applications", so no application
    // appears twice.
    QSet<QString> shown;
    if (!data->recommended.isEmpty()) {
        heading(data->comment.isEmpty()
                    ? QStringLiteral("Recommended applications")
                    : QStringLiteral("Recommended applications for %1").arg(data->comment));
        for (const DesktopApp& app : data->recommended) {
            add(app, app.id == data->defaultId);
            shown.insert(app.id);
        }
    }
    heading(QStringLiteral("Other applications"));
    for (const DesktopApp& app : data->listed)
        if (!shown.contains(app.id)) add(app, false);
    // Row 0 is the recommended heading, so row 1 is the first recommended application. Without
    // recommendations nothing is preselected.
    if (!data->recommended.isEmpty()) m_list->setCurrentRow(1);
    m_loaded = true;
    UpdateButtons();
    Q_EMIT loaded();
}

// Compares only rows that carry kAppRole. Before OnLoaded has run there are none, so this returns
// false.
bool DlgOpenWith::SelectApp(const QString& id) {
    for (int row = 0; row < m_list->count(); ++row) {
        const QVariant v = m_list->item(row)->data(kAppRole);
        if (v.isValid() && m_apps[v.toInt()].id == id) {
            m_list->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// A typed command becomes an application with no id, named by its first word: "gimp --new %f"
// gives "gimp". Its empty id keeps "Always" disabled.
std::optional<DesktopApp> DlgOpenWith::ChosenApp() const {
    const QString command = m_command->text().trimmed();
    if (!command.isEmpty()) {
        DesktopApp app;
        app.exec = command;
        app.name = command.section(QLatin1Char(' '), 0, 0);
        return app;
    }
    const QListWidgetItem* item = m_list->currentItem();
    if (!item || !item->data(kAppRole).isValid()) return std::nullopt;
    return m_apps[item->data(kAppRole).toInt()];
}

void DlgOpenWith::UpdateButtons() {
    const std::optional<DesktopApp> app = ChosenApp();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(app.has_value());
    // A default needs an application with an id, and one type for all the files.
    m_always->setEnabled(m_loaded && app && !app->id.isEmpty() && m_sameType && !m_mime.isEmpty());
}

// A failed launch is reported and the dialog stays open, so another application can be tried. The
// default is saved only after a successful launch, and failing to save it does not stop the dialog
// from closing.
void DlgOpenWith::accept() {
    const std::optional<DesktopApp> app = ChosenApp();
    if (!app) return;
    QString error;
    if (!LaunchWith(*app, m_paths, m_workingDir, &error)) {
        MsgText(QStringLiteral("Cannot open with %1.\n\n%2").arg(app->name, error),
                MB_OK | MB_ICONERROR, this);
        return;
    }
    if (m_always->isEnabled() && m_always->isChecked() && !SetDefaultApp(m_mime, app->id, &error))
        MsgText(QStringLiteral("The default application could not be saved.\n\n%1").arg(error),
                MB_OK | MB_ICONERROR, this);
    QDialog::accept();
}

// The dialog is offered only when there is a path and either no application was found or the exit
// status is 4; every other failure just shows its reason.
void ReportOpenFailure(QWidget* parent, const QString& name, const QString& path, const QString& workingDir,
                       const OpenFailure& failure) {
    // A missing file or a bad request is not mended by another application.
    const bool offer = !path.isEmpty() && (failure.noApplication || failure.exitStatus == 4);
    if (!offer) {
        MsgText(QStringLiteral("%1\n\n%2").arg(name, failure.reason), MB_OK | MB_ICONERROR, parent);
        return;
    }
    if (MsgText(QStringLiteral("%1\n\n%2\n\nChoose another application to open it with?").arg(name, failure.reason),
                MB_YESNO | MB_ICONEXCLAMATION, parent) == IDYES)
        DlgOpenWith::Run(parent, {path}, workingDir);
}

// Modal. Returns true only when the dialog was accepted, which accept allows only after a
// successful launch.
bool DlgOpenWith::Run(QWidget* parent, const QStringList& absPaths, const QString& workingDir) {
    DlgOpenWith dlg(absPaths, workingDir, parent);
    return dlg.exec() == QDialog::Accepted;
}

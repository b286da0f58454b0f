#pragma once

// Applications as the desktop knows them: desktop entries, the associations of
// mimeapps.list, and starting an application on files from its Exec line.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// An application as its desktop entry describes it.
struct DesktopApp {
    QString id;    // desktop file id: "org.example.Viewer.desktop", subfolders joined by '-'
    QString name;  // in the user's language when the entry has it
    QString exec;  // the Exec value, string escapes undone, quoting still in place
    QString icon;
    QStringList mimeTypes;
    bool terminal = false;
    QString path;        // Path=: the folder to start in, empty for the caller's
    QString file;        // where the entry was read from (%k)
    bool listed = true;  // false for NoDisplay and entries not shown in this desktop
};

// Reads one desktop entry. Nothing for a file that is not a usable application:
// not Type=Application, Hidden, without Exec, or whose TryExec program is missing.
std::optional<DesktopApp> ReadDesktopFile(const QString& file, const QString& id);

// The applications and their associations, read once from the XDG data and configuration
// folders as they are at Load(). Reads the disk: load it in a worker.
class AppDatabase {
public:
    static AppDatabase Load();

    // The default application first, then the added associations, then the applications
    // declaring the type or one of its parents, less the removed associations.
    QList<DesktopApp> AppsForMimeType(const QString& mime) const;
    // The id of the default application for the type, empty when there is none.
    QString DefaultAppId(const QString& mime) const;
    // Every application meant to be shown in lists, by name.
    QList<DesktopApp> ListedApps() const;
    const DesktopApp* Find(const QString& id) const;

private:
    struct Assoc;
    std::shared_ptr<const Assoc> m_assoc;
    QHash<QString, DesktopApp> m_apps;
    QHash<QString, int> m_appLevel;  // id -> rank of the folder the entry came from
};

// AppDatabase::Load().AppsForMimeType(mime).
QList<DesktopApp> AppsForMimeType(const QString& mime);

// The argument vectors that start app on the files, one per launch: a command with %f
// (or with no file code at all) is started once per file. Field codes are expanded from
// the parsed Exec, never pasted into a command line. Paths must be absolute. Empty, with
// a reason in *error, for an Exec that breaks the quoting rules.
QList<QStringList> ExpandExecAll(const QString& exec, const QStringList& absPaths,
                                 const DesktopApp& app, QString* error = nullptr);
// The same for a single launch; an error when the files would need several.
QStringList ExpandExec(const QString& exec, const QStringList& absPaths, const DesktopApp& app,
                       QString* error = nullptr);

// The terminal that Terminal=true applications run in: $TERMINAL when it names a
// program that exists, else x-terminal-emulator. Both take "-e program args...".
// Empty when there is none.
QString TerminalProgram();

// Starts app on the files through the program's launcher. Relative paths are taken in
// workingDir; the application starts in its Path, else in workingDir.
// False, with the reason in *error, when a launch failed or the Exec is invalid.
bool LaunchWith(const DesktopApp& app, const QStringList& paths, const QString& workingDir,
                QString* error = nullptr);

// Makes appId the default for mime in the user's mimeapps.list, keeping every other
// line of it, and writes the file whole or not at all.
bool SetDefaultApp(const QString& mime, const QString& appId, QString* error = nullptr);

/*
 * Runs the program's work after it has ended. Launch starts the program's own executable with the
 * switch, the ending process's pid and the entry text. Run parses that entry, waits for the pid to
 * end, and then has Perform import or export the settings once no instance holds the lock folder.
 * Whatever Perform returns, Run then starts the program again. A malformed pid or entry makes Run
 * return 2 without starting anything.
 */
#include "app/AfterExit.h"

#include "corelib/Msg.h"
#include "corelib/OptsFile.h"
#include "platform/InstanceLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace AfterExit {

Request Parse(const QString& entry) {
    const QString text = entry.trimmed();
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QString name = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    Request r;
    // Restart is valid only with nothing after its name, and the other two only with a file. For
    // example, "Restart x" is Invalid, and "loadoptions  /a b.opt" gives LoadOptions with the file
    // "/a b.opt", trimmed at its ends with the inner space kept.
    if (name.compare(QLatin1String("Restart"), Qt::CaseInsensitive) == 0 && rest.isEmpty())
        r.kind = Request::Restart;
    else if (name.compare(QLatin1String("LoadOptions"), Qt::CaseInsensitive) == 0 && !rest.isEmpty())
        r.kind = Request::LoadOptions;
    else if (name.compare(QLatin1String("StoreOptions"), Qt::CaseInsensitive) == 0 && !rest.isEmpty())
        r.kind = Request::StoreOptions;
    if (r.kind != Request::Restart) r.file = rest;
    // An unknown name may still leave text in rest, so the file is cleared to keep Invalid
    // requests empty.
    if (r.kind == Request::Invalid) r.file.clear();
    return r;
}

bool Launch(const QString& entry, qint64 pid) {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   {QString::fromLatin1(kSwitch), QString::number(pid), entry},
                                   QDir::currentPath());
}

bool WaitForProcessEnd(qint64 pid, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Signal 0 only checks for the process. The loop goes on while it exists, and also while kill
    // fails for any reason other than ESRCH. A pid of zero or below ends the wait at once.
    while (pid > 0 && !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

bool WaitForNoInstance(const QString& lockFolder, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (InstanceLock::AnyInstanceRunning(lockFolder)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    return true;
}

bool Perform(const Request& r, const QString& lockFolder) {
    if (r.kind == Request::Restart) return true;
    if (r.kind == Request::Invalid) return false;
    // The settings change only while no instance could overwrite them at its exit.
    if (!WaitForNoInstance(lockFolder, 60000)) {
        MsgFmt(61006, MB_OK | MB_ICONERROR, r.file);
        return false;
    }
    QString error;
    const bool load = r.kind == Request::LoadOptions;
    const bool done = load ? DoImportOpts(r.file, true, nullptr, &error)
                           : DoExportOpts(r.file, nullptr, &error);
    if (!done) MsgFmt(load ? 61007 : 61008, MB_OK | MB_ICONERROR, r.file, error);
    return done;
}

int Run(const QStringList& args) {
    if (args.size() != 2) return 2;
    bool ok = false;
    const qint64 pid = args[0].toLongLong(&ok);
    const Request r = Parse(args[1]);
    if (!ok || r.kind == Request::Invalid) return 2;
    // A time-out is ignored here, because Perform still waits for every instance's lock to go
    // before it touches the settings.
    WaitForProcessEnd(pid, 60000);
    Perform(r, InstanceLock::DefaultFolder());
    // The program comes back in every case, with the settings it finds.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}) ? 0 : 1;
}

}  // namespace AfterExit

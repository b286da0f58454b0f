#include "corelib/RunFile.h"

#include "corelib/Msg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <unistd.h>

namespace {

bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workingDir);
    p.setStandardInputFile(QProcess::nullDevice());
    if (p.startDetached()) return true;
    if (errno == 0) errno = ENOENT;
    return false;
}

Launcher& CurrentLauncher() {
    static Launcher launcher = StartDetached;
    return launcher;
}

}  // namespace

void SetLauncher(Launcher launcher) { CurrentLauncher() = launcher ? std::move(launcher) : StartDetached; }

bool LaunchProgram(const QString& program, const QStringList& args, const QString& workingDir) {
    errno = 0;
    return CurrentLauncher()(program, args, workingDir);
}

bool IsRunnable(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const QFileInfo info(path);
    if (!info.isFile() || ::access(native.constData(), X_OK) != 0) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head.startsWith("\x7f" "ELF") || head.startsWith("#!");
}

bool RunFile(const QString& path, const QString& workingDir, QString* error) {
    // Absolute, so that a name like "-rf" can never be read as an option.
    const QString abs = QDir::isAbsolutePath(path) ? path : QDir(workingDir).absoluteFilePath(path);
    const QString wd = workingDir.isEmpty() ? QFileInfo(abs).absolutePath() : workingDir;
    errno = 0;
    if (!QFileInfo::exists(abs)) errno = ENOENT;
    bool ok = errno == 0;
    if (ok) {
        ok = IsRunnable(abs) ? CurrentLauncher()(abs, {}, wd)
                             : CurrentLauncher()(QStringLiteral("xdg-open"), {abs}, wd);
    }
    if (!ok && error) *error = SystemErrorText(errno ? errno : ENOENT);
    return ok;
}

#include "corelib/RunFile.h"

#include "corelib/Msg.h"
#include "corelib/PIDL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <thread>
#include <sys/wait.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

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

namespace {

bool IsRunnableNative(const QByteArray& path) {
    struct stat st;
    if (stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.constData(), X_OK) != 0)
        return false;
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return (n == 4 && memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

// Starts a program whose path is not valid text: QProcess would mangle it.
bool SpawnNative(const QByteArray& program, const QByteArray& workingDir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.constData());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) {
        errno = err;
        return false;
    }
    // Nobody waits for it: a second child would be needed to avoid a zombie, so reap
    // it in the background.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

bool RunPidl(const PIDL& pidl, const QString& workingDir, QString* error) {
    if (!pidl.IsFileSystem()) {
        errno = EINVAL;
        if (error) *error = QStringLiteral("This object cannot be opened.");
        return false;
    }
    const QByteArray native = pidl.NativePath();
    if (QFile::encodeName(QFile::decodeName(native)) == native)
        return RunFile(QFile::decodeName(native), workingDir, error);
    // A name that is not valid text: its bytes travel in a file URL, or straight to
    // the system for a program.
    errno = 0;
    struct stat st;
    bool ok = lstat(native.constData(), &st) == 0;
    if (ok) {
        ok = IsRunnableNative(native)
                 ? SpawnNative(native, QFile::encodeName(workingDir))
                 : CurrentLauncher()(QStringLiteral("xdg-open"),
                                     {QString::fromLatin1("file://" + native.toPercentEncoding("/"))}, workingDir);
    }
    if (!ok && error) *error = SystemErrorText(errno ? errno : ENOENT);
    return ok;
}

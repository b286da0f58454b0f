#include "corelib/RunFile.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/PIDL.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/wait.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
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

bool g_ownLauncher = false;  // a test's: documents go to it as "xdg-open" calls

std::mutex g_openerMutex;
QString g_opener;

QString OpenerProgram() {
    std::lock_guard lock(g_openerMutex);
    return g_opener.isEmpty() ? QStringLiteral("xdg-open") : g_opener;
}

// An opener that ends in failure later than this has opened the document: with no
// desktop of its own it waits for the application, whose exit status says nothing
// about the opening.
constexpr auto kReportWindow = std::chrono::seconds(20);
constexpr qsizetype kKeepErrorOutput = 4096;

// Waits for the opener on a thread of its own, reading what it says on stderr, and
// reports a failure.
void WatchOpener(pid_t pid, UniqueFd pipe, OpenFailed failed) {
    const int fd = pipe.get();
    const auto started = std::chrono::steady_clock::now();
    QByteArray said;
    // False once the pipe is closed or broken.
    const auto readSome = [&](int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, timeoutMs);
        if (n < 0) return errno == EINTR;
        if (n == 0) return true;
        char buf[4096];
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
            said.append(buf, std::min<qsizetype>(got, std::max<qsizetype>(0, kKeepErrorOutput - said.size())));
            return true;
        }
        return got < 0 && (errno == EINTR || errno == EAGAIN);
    };
    bool open = true;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, open ? WNOHANG : 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        if (open) open = readSome(250);
    }
    // What it wrote before it ended is in the pipe by now.
    while (open) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        open = readSome(0);
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
    if (exitStatus != 0 && failed && std::chrono::steady_clock::now() - started < kReportWindow)
        failed(DescribeOpenerFailure(exitStatus, said));
    // The applications it started may write to the same pipe: it stays open for them.
    while (open) open = readSome(-1);
}

// Starts the opener with its stderr on a pipe that a watcher reads.
bool SpawnOpener(const QString& target, const QString& workingDir, OpenFailed failed) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const QByteArray program = QFile::encodeName(OpenerProgram());
    const QByteArray arg = QFile::encodeName(target);
    const QByteArray wd = QFile::encodeName(workingDir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!wd.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, wd.constData());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(arg.constData()), nullptr};
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (err) {
        errno = err;
        return false;
    }
    // Refused only while the program closes: the child is then left to the system.
    auto pipe = std::make_shared<UniqueFd>(std::move(readEnd));
    Executor::Current().Run(QStringLiteral("watch opener of ") + target, Executor::Lane::Wait,
                            [pid, pipe, failed = std::move(failed)](const Executor::Task&) {
                                WatchOpener(pid, std::move(*pipe), failed);
                            });
    return true;
}

// Feeds the script to the shell from a thread of its own (a pipe holds 64 KiB; the rest
// waits until the shell reads it) and then reaps the shell.
void FeedShell(pid_t pid, UniqueFd pipe, const QByteArray& script) {
    const char* p = script.constData();
    qsizetype left = script.size();
    while (left > 0) {
        const ssize_t n = write(pipe.get(), p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the shell went away without reading it all
        p += n;
        left -= n;
    }
    // End of input: the command's own reads of stdin see an empty stream.
    pipe.Reset();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

bool SpawnShellReadingStdin(const QString& shell, const QByteArray& script, const QString& workingDir) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const QByteArray program = QFile::encodeName(shell);
    const QByteArray wd = QFile::encodeName(workingDir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!wd.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, wd.constData());
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, as a detached start gives: closing the program does not end it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char dashS[] = "-s";
    char* argv[] = {const_cast<char*>(program.constData()), dashS, nullptr};
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.constData(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    readEnd.Reset();
    if (err) {
        errno = err;
        return false;
    }
    auto pipe = std::make_shared<UniqueFd>(std::move(writeEnd));
    // Refused only while the program closes; the shell then reads an empty script.
    Executor::Current().Run(QStringLiteral("feed a command to ") + shell, Executor::Lane::Wait,
                            [pid, pipe, script](const Executor::Task&) { FeedShell(pid, std::move(*pipe), script); });
    return true;
}

}  // namespace

void SetLauncher(Launcher launcher) {
    g_ownLauncher = bool(launcher);
    CurrentLauncher() = launcher ? std::move(launcher) : StartDetached;
}

void SetOpenerProgram(const QString& program) {
    std::lock_guard lock(g_openerMutex);
    g_opener = program;
}

OpenFailure DescribeOpenerFailure(int exitStatus, const QByteArray& errorOutput) {
    OpenFailure f;
    f.exitStatus = exitStatus;
    const QString said = QString::fromLocal8Bit(errorOutput).trimmed();
    f.noApplication = exitStatus == 3 || said.contains(QLatin1String("no method available"));
    switch (exitStatus) {
        case 1: f.reason = QStringLiteral("The desktop's opener did not understand the request."); break;
        case 2: f.reason = SystemErrorText(ENOENT); break;
        case 3: f.reason = QStringLiteral("No application is set up to open this kind of file."); break;
        case 4: f.reason = QStringLiteral("The application for this kind of file could not open it."); break;
        default: f.reason = QStringLiteral("The desktop's opener ended with status %1.").arg(exitStatus); break;
    }
    if (f.noApplication && exitStatus != 3)
        f.reason = QStringLiteral("No application is set up to open this kind of file.");
    // Its last line is its conclusion; what comes before is the search that led there.
    const QString last = said.section(QLatin1Char('\n'), -1).trimmed();
    if (!last.isEmpty()) f.reason += QStringLiteral("\n\n") + last;
    return f;
}

bool OpenDocument(const QString& target, const QString& workingDir, OpenFailed failed) {
    errno = 0;
    if (g_ownLauncher) return CurrentLauncher()(QStringLiteral("xdg-open"), {target}, workingDir);
    return SpawnOpener(target, workingDir, std::move(failed));
}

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

bool RunFile(const QString& path, const QString& workingDir, QString* error, OpenFailed failed) {
    // Absolute, so that a name like "-rf" can never be read as an option.
    const QString abs = QDir::isAbsolutePath(path) ? path : QDir(workingDir).absoluteFilePath(path);
    const QString wd = workingDir.isEmpty() ? QFileInfo(abs).absolutePath() : workingDir;
    // The system's own reason when it is not there: a link loop, no permission, ...
    struct stat st;
    errno = 0;
    bool ok = ::stat(QFile::encodeName(abs).constData(), &st) == 0;
    if (!ok && errno == 0) errno = ENOENT;
    if (ok) {
        ok = IsRunnable(abs) ? CurrentLauncher()(abs, {}, wd) : OpenDocument(abs, wd, std::move(failed));
    }
    if (!ok && error) *error = SystemErrorText(errno ? errno : ENOENT);
    return ok;
}

namespace {

bool IsRunnableNative(const QByteArray& path) {
    struct stat st;
    if (stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.constData(), X_OK) != 0)
        return false;
    const UniqueFd fd(open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char head[4] = {};
    const ssize_t n = read(fd.get(), head, sizeof head);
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
    Executor::Current().Run(QStringLiteral("reap ") + QFile::decodeName(program), Executor::Lane::Wait,
                            [pid](const Executor::Task&) { waitpid(pid, nullptr, 0); });
    return true;
}

}  // namespace

bool RunPidl(const PIDL& pidl, const QString& workingDir, QString* error, OpenFailed failed) {
    if (!pidl.IsFileSystem()) {
        errno = EINVAL;
        if (error) *error = QStringLiteral("This object cannot be opened.");
        return false;
    }
    const QByteArray native = pidl.NativePath();
    if (QFile::encodeName(QFile::decodeName(native)) == native)
        return RunFile(QFile::decodeName(native), workingDir, error, std::move(failed));
    // A name that is not valid text: its bytes travel in a file URL, or straight to
    // the system for a program.
    errno = 0;
    struct stat st;
    bool ok = lstat(native.constData(), &st) == 0;
    if (ok) {
        ok = IsRunnableNative(native)
                 ? SpawnNative(native, QFile::encodeName(workingDir))
                 : OpenDocument(QString::fromLatin1("file://" + native.toPercentEncoding("/")), workingDir,
                                std::move(failed));
    }
    if (!ok && error) *error = SystemErrorText(errno ? errno : ENOENT);
    return ok;
}

bool LaunchShellCommand(const QString& shell, const QString& command, const QString& workingDir) {
    QByteArray bytes = command.toLocal8Bit();
    if (bytes.size() <= kMaxShellArgument || g_ownLauncher)
        return LaunchProgram(shell, {QStringLiteral("-c"), command}, workingDir);
    errno = 0;
    bytes.append('\n');
    return SpawnShellReadingStdin(shell, bytes, workingDir);
}

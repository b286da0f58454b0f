#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What the desktop's opener said when it could not open a document: its exit status
// and its error output, already made into a sentence. Called on a worker thread, some
// time after the document was handed over.
struct OpenFailure {
    int exitStatus = 0;
    QString reason;
    bool noApplication = false;  // nothing is set up to open this kind of file
};
using OpenFailed = std::function<void(const OpenFailure& failure)>;

// Opens a file as a double click would: a program (an executable binary or a script
// with "#!") is started directly from an argument vector, any other file is handed to
// the desktop's default application. Nothing goes through a shell.
// Reads the file's first bytes: call it from a worker for files on slow volumes.
// False, with the system's reason in *error, when nothing could be started. The
// opener's own failure comes later, through failed.
bool RunFile(const QString& path, const QString& workingDir, QString* error = nullptr, OpenFailed failed = {});

class PIDL;
// RunFile for an item of the namespace. Names that are not valid text keep their bytes
// (a file URL for documents, a direct start for programs). Objects outside the file
// system cannot be opened.
bool RunPidl(const PIDL& pidl, const QString& workingDir, QString* error = nullptr, OpenFailed failed = {});

// Hands a document (a path or a URL) to the desktop's opener without waiting for it;
// a failure it reports soon after reaches failed. False, with errno set, when the
// opener could not be started at all.
bool OpenDocument(const QString& target, const QString& workingDir, OpenFailed failed = {});

// The desktop's opener ("xdg-open"); tests put a stand-in there. Empty: the real one.
void SetOpenerProgram(const QString& program);

// The sentence for an opener's exit status and error output.
OpenFailure DescribeOpenerFailure(int exitStatus, const QByteArray& errorOutput);

// True for a regular file we may execute that starts like a program.
bool IsRunnable(const QString& path);

// How programs are started; tests replace it. Returns false and sets errno on failure.
using Launcher = std::function<bool(const QString& program, const QStringList& args,
                                    const QString& workingDir)>;
void SetLauncher(Launcher launcher);  // an empty launcher restores the real one

// Starts a program through the current launcher: no shell, the arguments as given.
// False, with errno set, when it could not be started.
bool LaunchProgram(const QString& program, const QStringList& args, const QString& workingDir);

// Runs a command line the user typed through shell ("shell -c command"). A command too
// long for one argument (the kernel takes at most 128 KiB there) is handed to the shell
// on its standard input instead, so that pasting thousands of names still runs. False,
// with errno set, when the shell could not be started.
bool LaunchShellCommand(const QString& shell, const QString& command, const QString& workingDir);
// The longest command, in bytes, that still goes to the shell as one argument.
inline constexpr qsizetype kMaxShellArgument = 128 * 1024 - 1;

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Opens a file as a double click would: a program (an executable binary or a script
// with "#!") is started directly from an argument vector, any other file is handed to
// the desktop's default application. Nothing goes through a shell.
// Reads the file's first bytes: call it from a worker for files on slow volumes.
// False, with the system's reason in *error, when nothing could be started.
bool RunFile(const QString& path, const QString& workingDir, QString* error = nullptr);

class PIDL;
// RunFile for an item of the namespace. Names that are not valid text keep their bytes
// (a file URL for documents, a direct start for programs). Objects outside the file
// system cannot be opened.
bool RunPidl(const PIDL& pidl, const QString& workingDir, QString* error = nullptr);

// True for a regular file we may execute that starts like a program.
bool IsRunnable(const QString& path);

// How programs are started; tests replace it. Returns false and sets errno on failure.
using Launcher = std::function<bool(const QString& program, const QStringList& args,
                                    const QString& workingDir)>;
void SetLauncher(Launcher launcher);  // an empty launcher restores the real one

// Starts a program through the current launcher: no shell, the arguments as given.
// False, with errno set, when it could not be started.
bool LaunchProgram(const QString& program, const QStringList& args, const QString& workingDir);

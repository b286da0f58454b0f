#pragma once

#include <QString>

#include <functional>

// Finding and starting the user's terminal emulator.

// Answers the full path of an executable found on PATH (or the path itself when it is
// one), empty when there is none. Looks at the file system: call it from a worker.
using ExecutableFinder = std::function<QString(const QString& name)>;

// The terminal to use: $TERMINAL when it names a program that exists (taken as one
// program, never split: it is not a command line), else x-terminal-emulator, else,
// with knownList, the first of a short list of common terminals that is installed.
// Empty when there is none. environment is the value of $TERMINAL; when it names a
// program that does not exist, *missing gets that name (the others are still tried).
QString FindTerminal(const QString& environment, bool knownList, const ExecutableFinder& find = {},
                     QString* missing = nullptr);

// Opens a terminal window in folder (the home folder when empty) through the program's
// launcher, no shell involved. False with a sentence for the user in *error when no
// terminal exists or it could not be started. Looks at the file system: call it from
// a worker. When $TERMINAL names a program that does not exist and another terminal
// was started, *note says so by name (the error says it too when none was started).
bool OpenTerminalIn(const QString& folder, QString* error = nullptr, const ExecutableFinder& find = {},
                    QString* note = nullptr);

// What the user is told when no terminal program exists.
QString NoTerminalText();
// What the user is told when $TERMINAL names a program that does not exist.
QString MissingTerminalText(const QString& name);

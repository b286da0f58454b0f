/*
 * Finds a terminal emulator from $TERMINAL, then the x-terminal-emulator alternative, then a fixed
 * list, and starts it through LaunchProgram with the folder as its working directory. FindTerminal
 * only looks programs up, through a finder that callers or tests can replace. OpenTerminalIn turns
 * the lookup and the start into sentences for the user. A $TERMINAL that was not found is named
 * both in the error and in the note about the terminal opened instead.
 */
#include "corelib/Terminal.h"

#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/RunFile.h"

#include <QStandardPaths>

#include <cerrno>

namespace {

// Tried in this order when neither $TERMINAL nor the Debian alternative names one.
constexpr const char* kKnownTerminals[] = {
    "konsole", "gnome-terminal", "xfce4-terminal", "mate-terminal", "lxterminal",
    "qterminal", "tilix", "kitty", "alacritty", "foot", "xterm",
};

QString DefaultFind(const QString& name) { return QStandardPaths::findExecutable(name); }

}  // namespace

QString FindTerminal(const QString& environment, bool knownList, const ExecutableFinder& findIn, QString* missing) {
    // With no finder given, the lookup falls back to the PATH search.
    const ExecutableFinder find = findIn ? findIn : ExecutableFinder(DefaultFind);
    // A $TERMINAL of only spaces counts as unset and leaves *missing untouched; a set value goes
    // to the finder untrimmed.
    if (!environment.trimmed().isEmpty()) {
        const QString found = find(environment);
        if (!found.isEmpty()) return found;
        if (missing) *missing = environment;
    }
    const QString alternative = find(QStringLiteral("x-terminal-emulator"));
    // Without knownList the alternative's result is the answer even when it is empty, so the fixed
    // list is consulted only on request.
    if (!alternative.isEmpty() || !knownList) return alternative;
    for (const char* name : kKnownTerminals) {
        const QString found = find(QLatin1String(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString NoTerminalText() {
    return QStringLiteral(
        "No terminal program was found.\n\nInstall one (for example xterm), or set the TERMINAL "
        "environment variable to the terminal you use.");
}

QString MissingTerminalText(const QString& name) {
    return QStringLiteral("The TERMINAL environment variable names \"%1\", but no such program was found.").arg(name);
}

bool OpenTerminalIn(const QString& folder, QString* error, const ExecutableFinder& find, QString* note) {
    QString missing;
    const QString terminal = FindTerminal(qEnvironmentVariable("TERMINAL"), true, find, &missing);
    // A wrong $TERMINAL is named in whatever the user is told, so that it can be mended.
    const QString missingText = missing.isEmpty() ? QString() : MissingTerminalText(missing) + QStringLiteral("\n\n");
    if (terminal.isEmpty()) {
        if (error) *error = missingText + NoTerminalText();
        return false;
    }
    // The folder is the child's working directory, never part of a command line.
    const QString dir = folder.isEmpty() ? GetHomeDir() : folder;
    // Cleared first so that a launcher failing without setting errno is reported as ENOENT below
    // rather than with a stale code.
    errno = 0;
    if (LaunchProgram(terminal, {}, dir)) {
        // The note is written only when $TERMINAL named a missing program and another terminal was
        // started.
        if (note && !missing.isEmpty()) *note = missingText + QStringLiteral("%1 was opened instead.").arg(terminal);
        return true;
    }
    if (error)
        *error = missingText + QStringLiteral("%1 could not be started in %2:\n\n%3")
                                   .arg(terminal, dir, SystemErrorText(errno ? errno : ENOENT));
    return false;
}

#pragma once

#include <QString>
#include <QStringList>

// Work that must run after the program has ended: restarting it, and importing or
// exporting the settings while no instance uses them. The ending process starts its
// own executable as `vltrn64 --rundll <pid> "<entry>"`; that waits, works and starts
// the program again.
namespace AfterExit {

inline constexpr char kSwitch[] = "--rundll";

struct Request {
    enum Kind { Invalid, Restart, LoadOptions, StoreOptions };
    Kind kind = Invalid;
    QString file;  // LoadOptions, StoreOptions
};

// "Restart", "LoadOptions <file>", "StoreOptions <file>" (entry names without regard
// to case; the file is the rest of the text).
Request Parse(const QString& entry);

// Starts the helper process for entry; it waits for process pid to end.
bool Launch(const QString& entry, qint64 pid);

// Imports or exports once no instance runs; a failure is reported to the user and
// leaves the settings as they were.
bool Perform(const Request& request, const QString& lockFolder);

// The helper's own work, given the arguments after the switch. Returns an exit code.
int Run(const QStringList& args);

// Waits until process pid has ended; false on time-out.
bool WaitForProcessEnd(qint64 pid, int timeoutMs);
// Waits until no instance of the program runs; false on time-out.
bool WaitForNoInstance(const QString& lockFolder, int timeoutMs);

}  // namespace AfterExit

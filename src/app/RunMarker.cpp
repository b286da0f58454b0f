/*
 * Keeps one marker file per running process, named by its pid and holding the boot id, pid and
 * process start time. A marker whose identity no longer matches a live process counts as an
 * abnormal end and is deleted by CollectAbnormalEnds; Begin writes this process's marker
 * atomically and Finish removes it.
 */
#include "app/RunMarker.h"

#include "platform/XdgDirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Reads at most max bytes; an unreadable file yields an empty array, which later fails to match
// any identity.
QByteArray ReadSmall(const QString& path, qint64 max = 256) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(max) : QByteArray();
}

QByteArray BootId() { return ReadSmall(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed(); }

// The start time of a process (field 22 of its stat line), to tell a reused pid apart.
QByteArray StartTime(qint64 pid) {
    const QByteArray stat = ReadSmall(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    // The command name in parentheses may contain spaces, so fields are split after the last ')';
    // mid(close + 2) starts at field 3, which makes field 22 index 19.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();  // field 22 counted from 3
}

QByteArray Identity(qint64 pid) { return BootId() + ' ' + QByteArray::number(pid) + ' ' + StartTime(pid); }

bool StillRunning(const QByteArray& marker) {
    const QList<QByteArray> parts = marker.trimmed().split(' ');
    if (parts.size() != 3) return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    if (!ok || pid <= 0) return false;
    // EPERM still means the process exists, so only ESRCH counts as gone; the identity check then
    // rejects a pid reused after a reboot or by another process.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    return Identity(pid) == marker.trimmed();
}

}  // namespace

QString RunMarker::DefaultFolder() {
    return XdgBaseDir("XDG_STATE_HOME", "/.local/state") + QStringLiteral("/Quorvane/Veltrane");
}

RunMarker::RunMarker(const QString& folder)
    : m_folder(folder),
      m_path(folder + QStringLiteral("/run-%1.marker").arg(QCoreApplication::applicationPid())) {}

RunMarker::~RunMarker() = default;

bool RunMarker::CollectAbnormalEnds() {
    bool found = false;
    const QDir dir(m_folder);
    for (const QString& name : dir.entryList({QStringLiteral("run-*.marker")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (path == m_path) continue;
        if (StillRunning(ReadSmall(path))) continue;
        found = true;
        QFile::remove(path);
    }
    return found;
}

bool RunMarker::Begin() {
    QDir().mkpath(m_folder);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(Identity(QCoreApplication::applicationPid()) + '\n');
    return f.commit();
}

void RunMarker::Finish() { QFile::remove(m_path); }

/*
 * Reads free disk space, memory use and the keyboard lights on Executor tasks, away from the
 * calling thread. Each probe caches its last result and emits changed() when a reading lands.
 * Value and Refresh are meant to be called over and over by the bar. Each one decides whether a
 * read is due and starts at most one per volume (SystemProbe: one in total). Meanwhile it returns
 * or keeps the cached value.
 */
#include "frame/IndicatorProbes.h"

#include "corelib/Executor.h"
#include "frame/Indicators.h"

#include <QDir>
#include <QFile>

#include <sys/statvfs.h>

std::optional<quint64> FreeSpaceProbe::ReadFreeKb(const QString& path) {
    struct statvfs st{};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, multiplied by the fragment size. For
    // example, 1000 blocks of 4096 bytes give 4000 KB.
    return quint64(st.f_bavail) * quint64(st.f_frsize) / 1024;
}

FreeSpaceProbe::FreeSpaceProbe(Reader reader, QObject* parent) : QObject(parent), m_reader(std::move(reader)) {}

void FreeSpaceProbe::Clear() {
    // m_reading is left alone, so a read still under way is not started twice. Its result is
    // dropped because m_volume no longer matches.
    m_volume.clear();
    m_value.reset();
    m_lastRead.invalidate();
}

std::optional<quint64> FreeSpaceProbe::Value(const QString& folder, const QString& volume, bool fixed) {
    if (folder.isEmpty()) return std::nullopt;
    // Reads are keyed by volume when one is known, so folders on the same volume share one value
    // and one read.
    const QString key = volume.isEmpty() ? folder : volume;
    bool due = false;
    // A new volume drops the old value at once, so the bar shows nothing rather than the last
    // volume's space.
    if (key != m_volume) {
        m_volume = key;
        m_value.reset();
        due = true;
    } else if (fixed && (!m_lastRead.isValid() || m_lastRead.elapsed() >= 1000)) {
        due = true;
    }
    // A key with a read already under way gets no second task, even when due.
    if (due && !m_reading.contains(key)) {
        m_reading.insert(key);
        m_lastRead.start();
        // The task gets its own copy of the reader, so the worker never reads a member of this
        // object.
        const Reader reader = m_reader;
        const Executor::Handle h = Executor::Current().Run(
            QStringLiteral("free space of ") + folder, Executor::Lane::MayHang,
            [reader, folder](const Executor::Task&) { return reader(folder); }, this,
            [this, key](std::optional<quint64> kb) {
                m_reading.remove(key);
                // A result for a volume that is no longer current is discarded without a signal.
                if (key != m_volume) return;
                m_value = kb;
                Q_EMIT changed();
            });
        // Too many reads hang already: show nothing rather than wait.
        if (!h) m_reading.remove(key);
    }
    return m_value;
}

namespace {

struct SystemReading {
    std::optional<MemInfo> mem;
    std::optional<SystemProbe::Keys> keys;
};

// The kernel's keyboard lights (input LED class devices); any keyboard's light counts.
std::optional<SystemProbe::Keys> ReadKeyLights() {
    const QDir leds(QStringLiteral("/sys/class/leds"));
    bool any = false;
    SystemProbe::Keys keys;
    const std::pair<const char*, bool SystemProbe::Keys::*> kinds[] = {
        {"::capslock", &SystemProbe::Keys::caps},
        {"::numlock", &SystemProbe::Keys::num},
        {"::scrolllock", &SystemProbe::Keys::scroll},
    };
    for (const QString& name : leds.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        for (const auto& [suffix, member] : kinds) {
            if (!name.endsWith(QLatin1String(suffix))) continue;
            QFile f(leds.filePath(name) + QStringLiteral("/brightness"));
            if (!f.open(QIODevice::ReadOnly)) continue;
            any = true;
            if (f.readAll().trimmed().toInt() > 0) keys.*member = true;
        }
    }
    if (!any) return std::nullopt;
    return keys;
}

}  // namespace

SystemProbe::SystemProbe(QObject* parent) : QObject(parent) {}

void SystemProbe::Refresh() {
    // The bar refreshes when a reading arrives; without this it would read again at once,
    // for ever.
    if (m_reading || (m_lastRead.isValid() && m_lastRead.elapsed() < 1000)) return;
    // m_lastRead starts when the read is asked for, not when it returns, so the one-second gap
    // counts from the request.
    m_reading = true;
    m_lastRead.start();
    // /proc and /sys are the kernel's own and answer at once; still not on this thread.
    const Executor::Handle h = Executor::Current().Run(
        QStringLiteral("memory and key lights"), Executor::Lane::Pool,
        [](const Executor::Task&) {
            SystemReading r;
            QFile f(QStringLiteral("/proc/meminfo"));
            if (f.open(QIODevice::ReadOnly)) r.mem = ParseMemInfo(f.readAll());
            r.keys = ReadKeyLights();
            return r;
        },
        this,
        [this](SystemReading r) {
            m_reading = false;
            if (r.mem) {
                m_total = r.mem->totalKb;
                m_available = r.mem->availableKb;
            }
            // m_keys is replaced even by nothing, so lights that vanish show as none. Memory
            // values keep their last reading when /proc/meminfo cannot be parsed.
            m_keys = r.keys;
            Q_EMIT changed();
        });
    // If the executor refuses the task, the flag is cleared so a later Refresh can try again;
    // m_lastRead still holds it back for a second.
    if (!h) m_reading = false;
}

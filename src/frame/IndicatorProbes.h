#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Free space of the active folder's volume, read in the background: statfs on a dead
// network mount can hang for good, and the bar must keep ticking. One read per volume
// at a time, so a hung volume holds one thread, not one per second.
class FreeSpaceProbe : public QObject {
    Q_OBJECT
public:
    // Free KB of the file system holding a path; nothing when it cannot be read.
    using Reader = std::function<std::optional<quint64>(const QString& path)>;
    static std::optional<quint64> ReadFreeKb(const QString& path);

    explicit FreeSpaceProbe(Reader reader = ReadFreeKb, QObject* parent = nullptr);

    // The value to show for the folder (on volume) now; asks for a fresh one when due: a
    // fixed volume at most once a second, others only when the volume changes.
    std::optional<quint64> Value(const QString& folder, const QString& volume, bool fixed);
    // Forgets the cached value (the indicators were rebuilt, the drives refreshed).
    void Clear();

Q_SIGNALS:
    void changed();

private:
    Reader m_reader;
    QString m_volume;
    std::optional<quint64> m_value;
    QElapsedTimer m_lastRead;
    QSet<QString> m_reading;  // volumes with a read under way
};

// Memory in use and the keyboard lights, read in the background from /proc and /sys.
class SystemProbe : public QObject {
    Q_OBJECT
public:
    struct Keys {
        bool caps = false, num = false, scroll = false;
    };
    explicit SystemProbe(QObject* parent = nullptr);

    // Starts a read unless one is under way; changed() follows.
    void Refresh();
    std::optional<quint64> TotalKb() const { return m_total; }
    std::optional<quint64> AvailableKb() const { return m_available; }
    // Nothing when the system shows no keyboard lights to this user.
    std::optional<Keys> KeyLights() const { return m_keys; }

Q_SIGNALS:
    void changed();

private:
    bool m_reading = false;
    QElapsedTimer m_lastRead;  // a reading reports back by asking for the next: once a second at most
    std::optional<quint64> m_total, m_available;
    std::optional<Keys> m_keys;
};

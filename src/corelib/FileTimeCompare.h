#pragma once

#include <QtGlobal>

// Last-write times in 100-ns ticks, compared with the folder comparison's leniency: a
// tolerance in whole seconds, and optionally a difference of one hour taken as none (a
// volume that keeps local time shifts its files by an hour when daylight saving time
// starts or ends). Volumes that keep times in 2-second steps (FAT, exFAT) never differ
// by less than 2 seconds from a copy elsewhere: the caller says when either side is one.
class FileTimeCompare {
public:
    static constexpr qint64 kTicksPerSecond = 10000000;
    static constexpr qint64 kCoarseTicks = 2 * kTicksPerSecond;

    explicit FileTimeCompare(bool ignoreDst = false, int toleranceSecs = 0);

    // Above zero when a is the later time, zero when they count as the same, below zero
    // when a is the earlier. coarse: either time comes from a 2-second volume.
    int Compare(qint64 aTicks, qint64 bTicks, bool coarse = false) const;

    bool IgnoresDst() const { return m_ignoreDst; }
    int ToleranceSecs() const { return m_toleranceSecs; }

private:
    bool m_ignoreDst;
    int m_toleranceSecs;
};

// Nanoseconds since the epoch as 100-ns ticks, rounded down (also before the epoch),
// so that two times a tick apart never print as an empty difference.
inline qint64 NanosToTicks(qint64 ns) {
    return ns >= 0 ? ns / 100 : -((-ns + 99) / 100);
}

/*
 * Decides whether two last-write times differ: within the tolerance, raised to at least 2 seconds
 * for coarse volumes, they count as equal, and with ignoreDst a gap that lies within the tolerance
 * of one hour counts as equal too.
 */
#include "corelib/FileTimeCompare.h"

#include <algorithm>

FileTimeCompare::FileTimeCompare(bool ignoreDst, int toleranceSecs)
    : m_ignoreDst(ignoreDst), m_toleranceSecs(std::max(0, toleranceSecs)) {}

int FileTimeCompare::Compare(qint64 aTicks, qint64 bTicks, bool coarse) const {
    const qint64 d = aTicks - bTicks;
    if (d == 0) return 0;
    qint64 tolerance = qint64(m_toleranceSecs) * kTicksPerSecond;
    if (coarse) tolerance = std::max(tolerance, kCoarseTicks);
    const qint64 magnitude = d < 0 ? -d : d;
    if (magnitude < tolerance) return 0;
    if (m_ignoreDst) {
        const qint64 hour = 3600 * kTicksPerSecond;
        const qint64 off = magnitude > hour ? magnitude - hour : hour - magnitude;
        // With a 2 s tolerance a gap of 3601 s is 1 s off the hour and counts as equal; with
        // tolerance 0 the floor of one tick admits only exactly one hour.
        if (off < std::max<qint64>(tolerance, 1)) return 0;
    }
    return d > 0 ? 1 : -1;
}

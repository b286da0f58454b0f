#pragma once

#include <QtGlobal>

#include <sys/stat.h>

// A statx time as nanoseconds since the epoch, the unit entries and dialogs keep.
inline qint64 StatxNanos(const statx_timestamp& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

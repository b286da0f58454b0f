#pragma once

// CRC-32 as zlib computes it (the checksum files of split series carry it), faster
// where the processor multiplies without carries: the merge checks whole series at
// the speed of the copy.

#include <QtGlobal>

#include <cstddef>

namespace fileop {

// crc32_z(crc, data, n): start with 0, feed the bytes in any pieces.
quint32 Crc32(quint32 crc, const void* data, std::size_t n);

}  // namespace fileop

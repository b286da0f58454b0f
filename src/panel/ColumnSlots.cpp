/*
 * Converts between a ColumnLayout (column numbers with pixel widths, plus sort keys) and the byte
 * blobs of a FrameOpts::ColumnSet. Each column is written as three parallel records at the same
 * position i: a 20-byte key, an info record of six little-endian 32-bit values followed by a
 * 160-byte UTF-16 title, and a 16-bit width. Each sort key is written as a key followed by a
 * signed 32-bit direction. DecodeColumns checks every blob's size against its count before reading
 * anything, then skips foreign or repeated keys and clamps widths.
 */
#include "panel/ColumnSlots.h"

#include "panel/FolderModel.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kInfoMask = 0x1F;  // every field of the record is set
// Byte offset of the width in a column record: EncodeColumns writes the record size at 0, the mask
// at 4 and the state at 8, so the width sits at 12.
constexpr int kInfoWidthAt = 12;

// Entries outside 0..ColumnCount-1 are skipped on encode and on decode.
bool IsColumn(int column) { return column >= 0 && column < FolderModel::ColumnCount; }
// For example, a width of 5 becomes 16 and one of 5000 becomes 4000.
int ClampWidth(int width) { return std::clamp(width, ColumnSlots::kMinWidth, ColumnSlots::kMaxWidth); }

// As the folder view sizes a column it has no width for.
int DefaultWidth(int column) {
    return column == FolderModel::Name ? 260 : column == FolderModel::Size ? 90 : 140;
}

// Always little-endian, whatever the host's byte order, so the stored bytes read the same
// everywhere.
void PutU32(QByteArray& out, quint32 v) {
    char buf[4];
    qToLittleEndian<quint32>(v, buf);
    out.append(buf, 4);
}

}  // namespace

// The key is the 16 format-id bytes followed by the column as 4 little-endian bytes, 20 bytes in
// all. For example, column 2 ends in 02 00 00 00.
QByteArray ColumnSlots::Key(int column) {
    QByteArray key(reinterpret_cast<const char*>(kFormatId.data()), qsizetype(kFormatId.size()));
    PutU32(key, quint32(column));
    return key;
}

// The id is read unsigned, so a stored -1 reads as 0xFFFFFFFF and is rejected by the ColumnCount
// check, just as any id past the last column is.
std::optional<int> ColumnSlots::ColumnOfKey(QByteArrayView key) {
    if (key.size() != kKeySize || std::memcmp(key.data(), kFormatId.data(), kFormatId.size()) != 0)
        return std::nullopt;
    const quint32 pid = qFromLittleEndian<quint32>(key.data() + kFormatId.size());
    if (pid >= quint32(FolderModel::ColumnCount)) return std::nullopt;
    return int(pid);
}

QByteArray ColumnSlots::TitleField(const QString& title) {
    // One unit is kept back for the terminating zero, so at most kTitleChars - 1 units are copied.
    qsizetype n = std::min<qsizetype>(title.size(), kTitleChars - 1);
    // Only when the title is actually cut: if the last kept unit is a high surrogate, it is
    // dropped as well. For example, a 100-unit title whose 79th unit opens a pair keeps 78 units.
    if (n > 0 && n < title.size() && title.at(n - 1).isHighSurrogate()) --n;
    // Zero filled, so the terminator and every unused unit are already zero.
    QByteArray out(kTitleChars * 2, '\0');
    for (qsizetype i = 0; i < n; ++i) qToLittleEndian<quint16>(title.at(i).unicode(), out.data() + i * 2);
    return out;
}

FrameOpts::ColumnSet EncodeColumns(const ColumnLayout& layout) {
    FrameOpts::ColumnSet set;
    for (const auto& [column, width] : layout.columns) {
        if (!IsColumn(column)) continue;
        const int w = ClampWidth(width);
        set.columnData += ColumnSlots::Key(column);
        QByteArray info;
        // The record is laid out as: size, mask, state (always 0), width, default width, ideal
        // width, then the title.
        PutU32(info, quint32(FrameOpts::kColumnInfoSize));
        PutU32(info, kInfoMask);
        PutU32(info, 0);  // state
        PutU32(info, quint32(w));
        PutU32(info, quint32(DefaultWidth(column)));
        PutU32(info, quint32(w));  // ideal
        info += ColumnSlots::TitleField(FolderModel::ColumnTitle(column));
        set.columnInfo += info;
        char w16[2];
        // The clamp keeps w at or below 4000, so it fits in 16 bits.
        qToLittleEndian<quint16>(quint16(w), w16);
        set.columnWidth.append(w16, 2);
        ++set.count;
    }
    for (const auto& [column, ascending] : layout.sort) {
        if (!IsColumn(column)) continue;
        set.sortData += ColumnSlots::Key(column);
        // Stored as 1 or -1, which is 0xFFFFFFFF as unsigned.
        PutU32(set.sortData, quint32(ascending ? 1 : -1));
        ++set.sortCount;
    }
    return set;
}

std::optional<ColumnLayout> DecodeColumns(const FrameOpts::ColumnSet& set) {
    // A set with no columns gives nullopt, even when it holds sort data.
    if (set.count == 0) return std::nullopt;
    // Sizes are compared in 64 bits: a count never allocates or indexes anything until
    // the data it claims is really there.
    const quint64 n = set.count;
    const quint64 m = set.sortCount;
    // For example, a count of 3 needs exactly 3 * kColumnDataSize bytes of column data. Any blob
    // that is one byte short or long rejects the whole set.
    if (quint64(set.columnData.size()) != n * FrameOpts::kColumnDataSize ||
        quint64(set.columnInfo.size()) != n * FrameOpts::kColumnInfoSize ||
        quint64(set.columnWidth.size()) != n * FrameOpts::kColumnWidthSize ||
        quint64(set.sortData.size()) != m * FrameOpts::kSortColumnSize)
        return std::nullopt;

    ColumnLayout layout;
    // The first record of a column wins; later records of the same column are dropped along with
    // their widths.
    bool seen[FolderModel::ColumnCount] = {};
    for (quint64 i = 0; i < n; ++i) {
        const auto key = QByteArrayView(set.columnData).sliced(qsizetype(i) * FrameOpts::kColumnDataSize,
                                                               ColumnSlots::kKeySize);
        const std::optional<int> column = ColumnSlots::ColumnOfKey(key);
        if (!column || seen[*column]) continue;
        seen[*column] = true;
        const char* info = set.columnInfo.constData() + qsizetype(i) * FrameOpts::kColumnInfoSize;
        // Read as signed, so a negative stored width clamps up to kMinWidth instead of wrapping to
        // a huge value.
        const int width = int(qFromLittleEndian<qint32>(info + kInfoWidthAt));
        layout.columns.push_back({*column, ClampWidth(width)});
    }
    for (quint64 i = 0; i < m; ++i) {
        const char* rec = set.sortData.constData() + qsizetype(i) * FrameOpts::kSortColumnSize;
        const std::optional<int> column =
            ColumnSlots::ColumnOfKey(QByteArrayView(rec, ColumnSlots::kKeySize));
        if (!column) continue;
        // Any value of 0 or more counts as ascending, and only negative values count as
        // descending. Sort keys are not checked for duplicates.
        const qint32 direction = qFromLittleEndian<qint32>(rec + ColumnSlots::kKeySize);
        layout.sort.push_back({*column, direction >= 0});
    }
    return layout;
}

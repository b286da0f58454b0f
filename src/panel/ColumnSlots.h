#pragma once

#include "frame/FrameOpts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// The folder view's columns in the stored column sets of FrameOpts. Each column is
// named by a property key: a format id of our own followed by the column's number
// (FolderModel::Column) as a 32-bit little-endian property id.
struct ColumnLayout {
    std::vector<std::pair<int, int>> columns;  // column, width in pixels, in display order
    std::vector<std::pair<int, bool>> sort;    // column, ascending; the first key first
    bool operator==(const ColumnLayout&) const = default;
};

namespace ColumnSlots {

// {7d9de27e-270d-46f1-a2f5-5332d84483c0} in its stored byte order.
inline constexpr std::array<unsigned char, 16> kFormatId = {
    0x7E, 0xE2, 0x9D, 0x7D, 0x0D, 0x27, 0xF1, 0x46,
    0xA2, 0xF5, 0x53, 0x32, 0xD8, 0x44, 0x83, 0xC0,
};
inline constexpr int kKeySize = 20;
inline constexpr int kTitleChars = 80;  // UTF-16 units, including the terminating zero
inline constexpr int kMinWidth = 16;
inline constexpr int kMaxWidth = 4000;

// The 20-byte key of a column.
QByteArray Key(int column);
// The column a key names; nullopt for another format id or a column we do not have.
std::optional<int> ColumnOfKey(QByteArrayView key);
// A title as the 160-byte field of a column record: at most 79 UTF-16 units, never
// ending inside a surrogate pair, zero padded.
QByteArray TitleField(const QString& title);

}  // namespace ColumnSlots

FrameOpts::ColumnSet EncodeColumns(const ColumnLayout& layout);
// nullopt for an empty set or one whose data does not match its counts. Keys of other
// formats and columns we do not know are left out; widths are brought into
// kMinWidth..kMaxWidth.
std::optional<ColumnLayout> DecodeColumns(const FrameOpts::ColumnSet& set);

#pragma once

#include <QByteArray>
#include <QString>

#include <span>
#include <vector>

class RegStore;

// The button layout of a customizable toolbar: command numbers in order, 0 for a
// separator. Stored as a binary value of 16-bit little-endian numbers under the
// program's settings key; an empty bar is stored as a single 0.
struct ToolbarLayoutSpec {
    std::span<const int> available;  // image order: the position is the image index
    std::span<const int> dropDowns;
    std::span<const int> defaults;
    QString valueName;
};

// The main toolbar's tables.
const ToolbarLayoutSpec& MainToolbarSpec();

// A stored value longer than this many entries is damage, not a layout.
constexpr int kMaxStoredToolbarEntries = 512;

// The layout a stored value gives: the default when it is missing, empty, of odd size
// or too long; the bar empty for a single 0; commands that are not available are
// skipped.
std::vector<int> DecodeToolbarLayout(const QByteArray& stored, const ToolbarLayoutSpec& spec);
QByteArray EncodeToolbarLayout(const std::vector<int>& layout);

// The same through the settings store (null: the user's).
std::vector<int> LoadToolbarLayout(const ToolbarLayoutSpec& spec, RegStore* store = nullptr);
bool StoreToolbarLayout(const ToolbarLayoutSpec& spec, const std::vector<int>& layout, RegStore* store = nullptr);
// Reset: the stored value goes; the default is in force.
bool DeleteStoredToolbarLayout(const ToolbarLayoutSpec& spec, RegStore* store = nullptr);

// The image index of a command (its position among the available buttons), or -1.
int ToolbarImageIndex(const ToolbarLayoutSpec& spec, int command);

#pragma once

#include "corelib/listing/Entry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

enum class SortColumn {
    Name,
    Size,
    Type,
    Modified,
    Created,
    Accessed,
    Attributes,
    Owner,
    LinkTarget
};

struct SortKey {
    SortColumn column = SortColumn::Name;
    bool ascending = true;
};

struct SortOptions {
    // Compared in turn. Ties left after them go by name (in the direction of the Name key
    // when there is one, else ascending), then by the raw name bytes.
    std::vector<SortKey> keys{SortKey{}};
    // Folders, and links to folders, come before everything else in both directions.
    bool foldersFirst = true;
    bool caseSensitive = false;
    // Owners sort by the entries' own names (Entry::owner). For entries without one, the
    // name for a uid, asked once per uid; without either, owners sort by number.
    std::function<QString(quint32 uid)> ownerName;
    // The Type column's text of entries[index] as it is shown; without it FileTypeText.
    // Sorting by type goes by this text, then by name.
    std::function<QString(const Entry& e, std::size_t index)> typeText;
};

// The order to show the entries in: order[i] is the index of the i-th shown entry.
// Entries the keys cannot tell apart keep their relative order.
std::vector<int> SortOrder(const std::vector<Entry>& entries, const SortOptions& options);
void SortEntries(std::vector<Entry>& entries, const SortOptions& options);

// The key the Name column compares: case folded (unless caseSensitive), accents dropped,
// every run of ASCII digits replaced by a form that compares by value ("file2" < "file10"),
// otherwise by code point. Keys compare as plain bytes. Locale collation was left out
// for speed.
QByteArray NaturalKey(const QString& text, bool caseSensitive = false);

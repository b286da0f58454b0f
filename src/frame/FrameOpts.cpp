/*
 * Loads and stores the frame's option values under a key, alongside the boolean options kept by
 * the base class. Placement records, column sets and the colour array are checked by size on load,
 * and any that do not fit are ignored. So v only holds records of the expected shape, or empty
 * ones. On store, all-zero placements and empty column sets are deleted from the key rather than
 * written. Custom colours are kept as one blob of sixteen little-endian 32-bit values.
 */
#include "frame/FrameOpts.h"

#include <QtEndian>

#include <algorithm>

// A name's index in this array is its index into v.placements, and lookups by name ignore case.
const std::array<const char*, 27> FrameOpts::kPlacementNames = {
    "DlgList",         "DlgGoto",         "DlgFileOp",          "DlgFileOpDel",
    "DlgFileOpRen",    "DlgSelect",       "DlgNewFolder",       "DlgTip",
    "DlgStamp",        "EditFavItem",     "DlgOrganizeFav",     "DlgSynch",
    "DlgSynchConfirm", "DlgSplitMergePath", "DlgSplit",         "DlgMerge",
    "DlgQuickEdit",    "DlgQE_Find",      "DlgImgView",         "DlgCompareFiles",
    "DlgCompare",      "DlgWelcome",      "DlgQuickFind",       "DlgFindFiles",
    "DlgJunctionPoint", "DlgQE_ExtOpts",  "DlgYesNoToAll",
};

namespace {

const char* const kColumnSuffix[3] = {"", "1", "2"};

// Builds a value name for column set 0, 1 or 2. N("ColumnData", 1) gives "ColumnData1", while set
// 0 keeps the bare name. Any other set would read past kColumnSuffix.
QString N(const char* base, int set) {
    return QString::fromLatin1(base) + QString::fromLatin1(kColumnSuffix[set]);
}

bool AllZero(const QByteArray& b) {
    return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; });
}

// A stored count is trusted only when the data that follows it has exactly the size
// it implies; anything else drops the set rather than inventing columns.
FrameOpts::ColumnSet LoadColumnSet(const RegKey& key, int set) {
    FrameOpts::ColumnSet c;
    const quint32 count = key.GetDword(N("ColumnDataCount", set), 0);
    // A count of 0 or above 1024 leaves c.count at 0 and reads no column blobs. The cap keeps n *
    // 184 small.
    if (count > 0 && count <= 1024) {
        c.count = count;
        c.columnData = key.GetBin(N("ColumnData", set));
        c.columnInfo = key.GetBin(N("ColumnInfoData", set));
        c.columnWidth = key.GetBin(N("ColumnWidthData", set));
        const qsizetype n = qsizetype(count);
        // Count 3 needs 60, 552 and 6 bytes. If any one blob has another size, the whole set is
        // returned empty, sort data included.
        if (c.columnData.size() != n * FrameOpts::kColumnDataSize ||
            c.columnInfo.size() != n * FrameOpts::kColumnInfoSize ||
            c.columnWidth.size() != n * FrameOpts::kColumnWidthSize)
            return {};
    }
    const quint32 sortCount = key.GetDword(N("SortColumnCount", set), 0);
    // Sort data is checked on its own: a bad size drops only the sort part and keeps the columns.
    if (sortCount > 0 && sortCount <= 1024) {
        const QByteArray sort = key.GetBin(N("SortColumnData", set));
        if (sort.size() == qsizetype(sortCount) * FrameOpts::kSortColumnSize) {
            c.sortCount = sortCount;
            c.sortData = sort;
        }
    }
    return c;
}

void StoreColumnSet(RegKey& key, int set, const FrameOpts::ColumnSet& c) {
    key.PutDword(N("ColumnDataCount", set), c.count);
    // With no columns the blobs are removed, not written empty, so the key holds nothing a count
    // of 0 would leave unexplained.
    if (c.count) {
        key.PutBin(N("ColumnData", set), c.columnData);
        key.PutBin(N("ColumnInfoData", set), c.columnInfo);
        key.PutBin(N("ColumnWidthData", set), c.columnWidth);
    } else {
        key.DeleteValue(N("ColumnData", set));
        key.DeleteValue(N("ColumnInfoData", set));
        key.DeleteValue(N("ColumnWidthData", set));
    }
    key.PutDword(N("SortColumnCount", set), c.sortCount);
    if (c.sortCount)
        key.PutBin(N("SortColumnData", set), c.sortData);
    else
        key.DeleteValue(N("SortColumnData", set));
}

}  // namespace

// The base gets the key name "Frame" and a default bit value. Reset then gives v its defaults,
// including the custom colours.
FrameOpts::FrameOpts() : BoolOpts(QStringLiteral("Frame"), 0x000008C3) { Reset(); }

void FrameOpts::Reset() {
    BoolOpts::Reset();
    v = Values();
    // Values() leaves CustomColors all zero. They are filled with 0x00FFFFFF, which is white in
    // the stored 0x00BBGGRR form.
    v.CustomColors.fill(0x00FFFFFF);
}

void FrameOpts::CopyFrom(const KvOptsLoader& other) {
    BoolOpts::CopyFrom(other);
    // Only another FrameOpts passes on its values; any other loader copies just the base's part.
    if (const auto* o = dynamic_cast<const FrameOpts*>(&other)) v = o->v;
}

bool FrameOpts::IsDifferent(const KvOptsLoader& other) const {
    const auto* o = dynamic_cast<const FrameOpts*>(&other);
    // An object that is not a FrameOpts always counts as different.
    return !o || BoolOpts::IsDifferent(other) || !(o->v == v);
}

// A linear search ignoring case, returning -1 for a name not in kPlacementNames.
int FrameOpts::PlacementIndex(const QString& name) {
    for (size_t i = 0; i < kPlacementNames.size(); ++i)
        if (name.compare(QLatin1String(kPlacementNames[i]), Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

QByteArray FrameOpts::Placement(const QString& name) const {
    const int i = PlacementIndex(name);
    return i < 0 ? QByteArray() : v.placements[size_t(i)];
}

void FrameOpts::SetPlacement(const QString& name, const QByteArray& record) {
    const int i = PlacementIndex(name);
    if (i < 0) return;
    // A record of any size other than kPlacementSize clears the slot. So each slot is either 44
    // bytes or empty.
    v.placements[size_t(i)] = record.size() == kPlacementSize ? record : QByteArray();
}

void FrameOpts::OnLoad(RegKey& key) {
    LoadDword(key, QStringLiteral("SplitX"), v.SplitX);
    LoadDword(key, QStringLiteral("SplitY"), v.SplitY);
    LoadDword(key, QStringLiteral("SplitCX"), v.SplitCX);
    LoadDword(key, QStringLiteral("SplitCY"), v.SplitCY);
    LoadDword(key, QStringLiteral("FTreeL"), v.FTreeL);
    LoadDword(key, QStringLiteral("FTreeT"), v.FTreeT);
    LoadDword(key, QStringLiteral("FTreeX"), v.FTreeX);
    LoadDword(key, QStringLiteral("FTreeY"), v.FTreeY);
    // Records of the wrong size are skipped, leaving the slot as it was.
    for (size_t i = 0; i < kPlacementNames.size(); ++i) {
        const QByteArray rec = key.GetBin(QLatin1String(kPlacementNames[i]));
        if (rec.size() == kPlacementSize) v.placements[i] = rec;
    }
    LoadDword(key, QStringLiteral("ImgRunDelay"), v.ImgRunDelay);
    // Each set is replaced outright, by an empty set when nothing valid is stored.
    for (int set = 0; set < 3; ++set) v.columns[size_t(set)] = LoadColumnSet(key, set);
    LoadDword(key, QStringLiteral("TextColor"), v.TextColor);
    LoadDword(key, QStringLiteral("BkgColor"), v.BkgColor);
    v.Font = RegGetLogFont(key, QStringLiteral("Font"));
    const QByteArray colors = key.GetBin(QStringLiteral("CustomColors"));
    // The colours are read only when all sixteen are present (64 bytes); otherwise the current
    // ones stay.
    if (colors.size() == kCustomColors * 4)
        for (int i = 0; i < kCustomColors; ++i)
            v.CustomColors[size_t(i)] = qFromLittleEndian<quint32>(colors.constData() + i * 4);
    LoadDword(key, QStringLiteral("RenAutoIncrement"), v.RenAutoIncrement);
}

void FrameOpts::OnStore(RegKey& key) {
    key.PutDword(QStringLiteral("SplitX"), quint32(v.SplitX));
    key.PutDword(QStringLiteral("SplitY"), quint32(v.SplitY));
    key.PutDword(QStringLiteral("SplitCX"), quint32(v.SplitCX));
    key.PutDword(QStringLiteral("SplitCY"), quint32(v.SplitCY));
    key.PutDword(QStringLiteral("FTreeL"), quint32(v.FTreeL));
    key.PutDword(QStringLiteral("FTreeT"), quint32(v.FTreeT));
    key.PutDword(QStringLiteral("FTreeX"), quint32(v.FTreeX));
    key.PutDword(QStringLiteral("FTreeY"), quint32(v.FTreeY));
    for (size_t i = 0; i < kPlacementNames.size(); ++i) {
        const QByteArray& rec = v.placements[i];
        const QString name = QLatin1String(kPlacementNames[i]);
        // An all-zero record is treated like no record, and its value is deleted.
        if (rec.size() == kPlacementSize && !AllZero(rec))
            key.PutBin(name, rec);
        else
            key.DeleteValue(name);
    }
    key.PutDword(QStringLiteral("ImgRunDelay"), v.ImgRunDelay);
    for (int set = 0; set < 3; ++set) StoreColumnSet(key, set, v.columns[size_t(set)]);
    key.PutDword(QStringLiteral("TextColor"), v.TextColor);
    key.PutDword(QStringLiteral("BkgColor"), v.BkgColor);
    RegPutLogFont(key, QStringLiteral("Font"), v.Font);
    // Every byte of the buffer is written by the loop below before it is stored.
    QByteArray colors(kCustomColors * 4, Qt::Uninitialized);
    for (int i = 0; i < kCustomColors; ++i)
        qToLittleEndian<quint32>(v.CustomColors[size_t(i)], colors.data() + i * 4);
    key.PutBin(QStringLiteral("CustomColors"), colors);
    key.PutDword(QStringLiteral("RenAutoIncrement"), v.RenAutoIncrement);
}

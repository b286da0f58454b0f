/*
 * Keeps one panel's view state under a key named after the panel ("P1", "P2", …), where every
 * value name also carries the panel number. It also saves and reads back the panel's
 * visited-folder list and tab list. OnLoad and OnStore move the fields of v to and from the key,
 * except the filter-enabled and folder-bar-hidden flags, which live as BoolOpts bits.
 * SetPanelIndex switches to the other panel's key when panels swap indexes. Both lists go through
 * the same StoreList and LoadList path, which stores a serialized PIDL blob with a count and a
 * current index.
 */
#include "panel/ViewState.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Index 0 gives "P1" and index 1 gives "P2", matching the numbers ValueName adds.
QString PanelKeyName(int panelIndex) { return QStringLiteral("P%1").arg(panelIndex + 1); }

// A string value as stored, even an empty one (an empty path is the path of a virtual
// folder, not a missing value); missing keeps v.
void LoadText(const RegKey& key, const QString& name, QString& v) { v = key.GetStr(name, v); }

}  // namespace

// Reset runs after the base is built, so v holds its defaults before any load.
ViewState::ViewState(int panelIndex) : BoolOpts(PanelKeyName(panelIndex), 0), m_panel(panelIndex) { Reset(); }

void ViewState::SetPanelIndex(int panelIndex) {
    // The same index does nothing, so MoveToKey runs only on a real change.
    if (panelIndex == m_panel) return;
    m_panel = panelIndex;
    MoveToKey(PanelKeyName(panelIndex));
}

// For panel 0, ValueName("Path") gives "Path1".
QString ViewState::ValueName(const char* base) const {
    return QString::fromLatin1(base) + QString::number(m_panel + 1);
}

void ViewState::Reset() {
    BoolOpts::Reset();
    v = Values();
}

void ViewState::CopyFrom(const KvOptsLoader& other) {
    BoolOpts::CopyFrom(other);
    // v is copied only when other really is a ViewState; any other loader passes on just its bits.
    if (const auto* o = dynamic_cast<const ViewState*>(&other)) v = o->v;
}

bool ViewState::IsDifferent(const KvOptsLoader& other) const {
    const auto* o = dynamic_cast<const ViewState*>(&other);
    // A loader of another type always counts as different, so a comparison never silently skips
    // the fields of v.
    return !o || BoolOpts::IsDifferent(other) || !(o->v == v);
}

// The view mode goes at byte 0 and the flags at byte 4, both little-endian whatever the host
// order. OnLoad reads this layout back only when the size is exactly kFolderSettingsSize.
QByteArray ViewState::EncodeFolderSettings(quint32 viewMode, quint32 flags) {
    QByteArray out(kFolderSettingsSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(viewMode, out.data());
    qToLittleEndian<quint32>(flags, out.data() + 4);
    return out;
}

void ViewState::OnLoad(RegKey& key) {
    LoadText(key, ValueName("Path"), v.path);
    // A binary value that fails to parse falls back to the Desktop. A missing or non-binary value
    // leaves v.folder unchanged.
    if (const auto blob = key.GetValue(ValueName("PIDL")); blob && blob->type == RegType::Binary)
        v.folder = PIDL::Deserialize(blob->bytes).value_or(PIDL::Desktop());
    const QByteArray fs = key.GetBin(ValueName("FS"));
    // A blob of any other size is ignored, so the current mode and flags stay.
    if (fs.size() == kFolderSettingsSize) {
        v.viewMode = qFromLittleEndian<quint32>(fs.constData());
        v.viewFlags = qFromLittleEndian<quint32>(fs.constData() + 4);
    }
    LoadText(key, ValueName("FilterIncl"), v.filterInclude);
    LoadText(key, ValueName("FilterExcl"), v.filterExclude);
    // Unlike the text values, missing filter flags become 0 rather than keeping the old value.
    v.filterFlags = key.GetDword(ValueName("FilterFlags"), 0);
    LoadText(key, ValueName("QuickFilter"), v.quickFilter);
    LoadText(key, ValueName("Selected"), v.selected);
    // These two flags come from the BoolOpts bit set, not from named values.
    v.filterEnabled = IsOn(kFilterEnabled);
    v.folderBarHidden = IsOn(kFolderBarHidden);
    LoadDword(key, ValueName("FW"), v.folderBarWidth);
    LoadDword(key, ValueName("FWF"), v.folderBarRatio);
}

// BoolOpts writes the bit set after this, so the two bits set here are the ones stored.
void ViewState::OnStore(RegKey& key) {
    key.PutStr(ValueName("FilterIncl"), v.filterInclude);
    key.PutStr(ValueName("FilterExcl"), v.filterExclude);
    key.PutDword(ValueName("FilterFlags"), v.filterFlags);
    key.PutStr(ValueName("QuickFilter"), v.quickFilter);
    key.PutStr(ValueName("Selected"), v.selected);
    key.PutStr(ValueName("Path"), v.path);
    key.PutBin(ValueName("PIDL"), v.folder.Serialize());
    key.PutBin(ValueName("FS"), EncodeFolderSettings(v.viewMode, v.viewFlags));
    SetBit(kFilterEnabled, v.filterEnabled);
    SetBit(kFolderBarHidden, v.folderBarHidden);
    key.PutDword(ValueName("FW"), v.folderBarWidth);
    key.PutDword(ValueName("FWF"), v.folderBarRatio);
}

// ---- Visited folders and tabs -----------------------------------------------------

namespace {

QString ListName(const char* base, int panelIndex, const char* suffix = "") {
    return QString::fromLatin1(base) + QString::number(panelIndex + 1) + QString::fromLatin1(suffix);
}

bool StoreList(const char* base, int panelIndex, const std::vector<PIDL>& list, int current, RegStore* store) {
    RegKey key(store);
    if (!key.Open(RegKey::AppPath(), true)) return false;
    // A current index outside the list is stored as 0.
    const bool inList = current >= 0 && current < int(list.size());
    key.PutDword(ListName(base, panelIndex, "Count"), quint32(list.size()));
    key.PutDword(ListName(base, panelIndex, "Ind"), inList ? quint32(current) : 0);
    // An empty list deletes the blob, so a later LoadList returns false instead of reading old
    // entries.
    if (list.empty())
        key.DeleteValue(ListName(base, panelIndex));
    else
        key.PutBin(ListName(base, panelIndex), PIDL::SerializeList(QList<PIDL>(list.begin(), list.end())));
    return key.Close();
}

bool LoadList(const char* base, int panelIndex, std::vector<PIDL>* list, int* current, RegStore* store) {
    list->clear();
    *current = -1;
    RegKey key(store);
    if (!key.Open(RegKey::AppPath())) return false;
    const auto blob = key.GetValue(ListName(base, panelIndex));
    if (!blob || blob->type != RegType::Binary) return false;
    // The blob carries its own count and is read all or nothing; the separate count
    // can only shorten what is really there.
    const std::optional<QList<PIDL>> stored = PIDL::DeserializeList(blob->bytes);
    if (!stored || stored->isEmpty()) return false;
    // Count defaults to the blob's own size. With 5 stored folders, a Count of 3 keeps 3, while a
    // Count of 9 still keeps 5.
    const quint32 count = key.GetDword(ListName(base, panelIndex, "Count"), quint32(stored->size()));
    const qsizetype n = std::min<qsizetype>(stored->size(), qsizetype(count));
    list->assign(stored->begin(), stored->begin() + n);
    const quint32 index = key.GetDword(ListName(base, panelIndex, "Ind"), 0);
    // An index past the end leaves current at -1 while the list itself is still returned.
    if (index < quint32(list->size())) *current = int(index);
    return !list->empty();
}

}  // namespace

bool StoreVisited(int panelIndex, const std::vector<PIDL>& list, int current, RegStore* store) {
    return StoreList("MRVF", panelIndex, list, current, store);
}

bool StoreTabs(int panelIndex, const std::vector<PIDL>& tabs, int current, RegStore* store) {
    return StoreList("Tabs", panelIndex, tabs, current, store);
}

bool LoadVisited(int panelIndex, std::vector<PIDL>* list, int* current, RegStore* store) {
    return LoadList("MRVF", panelIndex, list, current, store);
}

bool LoadTabs(int panelIndex, std::vector<PIDL>* tabs, int* current, RegStore* store) {
    return LoadList("Tabs", panelIndex, tabs, current, store);
}

/*
 * Loads and stores the main settings record and its four nested BoolOpts records (pane, opts2 to
 * opts4), which all share one store. kFields drives both OnLoad and OnStore through member
 * pointers, so a value added to it is read and written in table order. OnLoad sets m_loaded,
 * checks the loaded values and then loads the nested records. Store refuses to write before any
 * load. It combines its own result with the nested ones through m_nestedStored, which OnStore
 * updates.
 */
#include "app/AppOpts.h"

#include <QtEndian>

namespace {

// The constructor calls Reset, so the toolbar defaults follow this value only if SetDefaultDpi ran
// before construction or before a later Reset.
int g_defaultDpi = 96;

// The order in which AppOpts reads its values; the store order differs only for the
// toolbar sizes, which are written after the nested records.
enum class Kind { Dword, Str, HideGoTo };
// A Dword entry uses only dw, a Str entry only str, and the HideGoTo entry neither. toolbarSize
// marks the values that OnStore writes last.
struct Field {
    const char* name;
    Kind kind;
    quint32 AppOpts::Values::*dw;
    QString AppOpts::Values::*str;
    bool toolbarSize;
};

using V = AppOpts::Values;
constexpr Field D(const char* n, quint32 V::*m, bool tb = false) { return {n, Kind::Dword, m, nullptr, tb}; }
constexpr Field S(const char* n, QString V::*m) { return {n, Kind::Str, nullptr, m, false}; }

const Field kFields[] = {
    D("OptsPage", &V::OptsPage),
    D("SelTool", &V::SelTool),
    D("MRVF_HistSize", &V::MRVF_HistSize),
    S("QEPath", &V::QEPath),
    S("QEArgs", &V::QEArgs),
    S("QVPath", &V::QVPath),
    S("QVArgs", &V::QVArgs),
    S("QFPath", &V::QFPath),
    S("QFArgs", &V::QFArgs),
    S("ExtDiffPath", &V::ExtDiffPath),
    S("ExtDiffArgs", &V::ExtDiffArgs),
    S("ExtComparePath", &V::ExtComparePath),
    S("ExtCompareArgs", &V::ExtCompareArgs),
    S("ExtSyncPath", &V::ExtSyncPath),
    S("ExtSyncArgs", &V::ExtSyncArgs),
    S("QFFindText", &V::QFFindText),
    S("QFInclMask", &V::QFInclMask),
    S("QFExclMask", &V::QFExclMask),
    S("QFInclSubfolders", &V::QFInclSubfolders),
    S("QFExclSubfolders", &V::QFExclSubfolders),
    D("QFLimitResults", &V::QFLimitResults),
    S("FindFilesInclMask", &V::FindFilesInclMask),
    S("FindFilesExclMask", &V::FindFilesExclMask),
    S("FindFilesInclSubfolders", &V::FindFilesInclSubfolders),
    S("FindFilesExclSubfolders", &V::FindFilesExclSubfolders),
    D("FindFilesLimitResults", &V::FindFilesLimitResults),
    D("QEConfirmManyFiles", &V::QEConfirmManyFiles),
    D("QEConfirmLargeFile", &V::QEConfirmLargeFile),
    D("QVConfirmManyFiles", &V::QVConfirmManyFiles),
    D("QVConfirmLargeFile", &V::QVConfirmLargeFile),
    S("SyncInclFiles", &V::SyncInclFiles),
    S("SyncExclFiles", &V::SyncExclFiles),
    S("SyncInclSubfolders", &V::SyncInclSubfolders),
    S("SyncExclSubfolders", &V::SyncExclSubfolders),
    S("SyncPhotoMask", &V::SyncPhotoMask),
    D("SyncPhotoPixels", &V::SyncPhotoPixels),
    D("SyncPhotoMethod", &V::SyncPhotoMethod),
    D("LastWelcomeMsg", &V::LastWelcomeMsg),
    D("IgnoreTimeDiffsSecs", &V::IgnoreTimeDiffsSecs),
    D("StartupWnd", &V::StartupWnd),
    S("StartupFolder1", &V::StartupFolder1),
    S("StartupFolder2", &V::StartupFolder2),
    D("ToolbarSize", &V::ToolbarSize, true),
    D("PanelToolbarSize", &V::PanelToolbarSize, true),
    D("DontShowAgain", &V::DontShowAgain),
    D("SEMethod", &V::SEMethod),
    {"HideGoToFolders", Kind::HideGoTo, nullptr, nullptr, false},
    D("SyncAutoStartSecs", &V::SyncAutoStartSecs),
};

QString Name(const Field& f) { return QString::fromLatin1(f.name); }

// An array of 32-bit numbers; a trailing partial number is ignored.
QList<quint32> DecodeNumbers(const QByteArray& bytes) {
    QList<quint32> out;
    // The loop reads 4 little-endian bytes at a time. For example, 10 bytes give two numbers, and
    // the last 2 bytes are dropped.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        out.append(qFromLittleEndian<quint32>(bytes.constData() + i));
    return out;
}

QByteArray EncodeNumbers(const QList<quint32>& numbers) {
    // This is the inverse of DecodeNumbers: 4 little-endian bytes for each number, so 3 numbers
    // make 12 bytes.
    QByteArray out(numbers.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < numbers.size(); ++i)
        qToLittleEndian<quint32>(numbers[i], out.data() + i * 4);
    return out;
}

// An out-of-range value falls to 0 instead of being clamped. For example, v = 5 with max 3 gives
// 0.
quint32 InRangeOrZero(quint32 v, quint32 max) { return v <= max ? v : 0; }

}  // namespace

// ---- PaneOpts, AppOpts2..4 ------------------------------------------------------

// Bits 18 and 19 (full-row select, grid lines) are on by default where the list view
// offers them, which it always does here.
PaneOpts::PaneOpts() : BoolOpts(QStringLiteral("PaneOpts"), 0x000C00B4) {}

bool PaneOpts::DoLoad(RegKey& key) {
    BoolOpts::DoLoad(key);
    // Whatever was stored, this bit is on after every load.
    SetBit(kToggleFlag, true);
    return true;
}

AppOpts2::AppOpts2() : BoolOpts(QStringLiteral("Settings2"), 0x04F60331) {}

void AppOpts2::Reset() {
    BoolOpts::Reset();
    v = Values();
}

void AppOpts2::CopyFrom(const KvOptsLoader& other) {
    BoolOpts::CopyFrom(other);
    // When other is not an AppOpts2, only the bits are copied and v keeps its values.
    if (const auto* o = dynamic_cast<const AppOpts2*>(&other)) v = o->v;
}

bool AppOpts2::IsDifferent(const KvOptsLoader& other) const {
    const auto* o = dynamic_cast<const AppOpts2*>(&other);
    // An object of another type always counts as different.
    return !o || BoolOpts::IsDifferent(other) || !(o->v == v);
}

void AppOpts2::OnLoad(RegKey& key) {
    LoadDword(key, QStringLiteral("SplitSize"), v.SplitSize);
    LoadDword(key, QStringLiteral("SplitSizeMod"), v.SplitSizeMod);
    LoadDword(key, QStringLiteral("DefQE_Type"), v.DefQE_Type);
    v.QE_FontVar = RegGetLogFont(key, QStringLiteral("QE_FontVar"));
    v.QE_FontFixed = RegGetLogFont(key, QStringLiteral("QE_FontFixed"));
    LoadDword(key, QStringLiteral("DragAndDrop"), v.DragAndDrop);
    LoadDword(key, QStringLiteral("EscKeyAction"), v.EscKeyAction);
    // These run after loading, so a stored value outside its range is read back as 0.
    v.SplitSizeMod = InRangeOrZero(v.SplitSizeMod, 3);
    v.DragAndDrop = InRangeOrZero(v.DragAndDrop, 2);
    v.EscKeyAction = InRangeOrZero(v.EscKeyAction, 2);
}

void AppOpts2::OnStore(RegKey& key) {
    key.PutDword(QStringLiteral("SplitSize"), v.SplitSize);
    key.PutDword(QStringLiteral("SplitSizeMod"), v.SplitSizeMod);
    key.PutDword(QStringLiteral("DefQE_Type"), v.DefQE_Type);
    RegPutLogFont(key, QStringLiteral("QE_FontVar"), v.QE_FontVar);
    RegPutLogFont(key, QStringLiteral("QE_FontFixed"), v.QE_FontFixed);
    key.PutDword(QStringLiteral("DragAndDrop"), v.DragAndDrop);
    key.PutDword(QStringLiteral("EscKeyAction"), v.EscKeyAction);
}

AppOpts3::AppOpts3() : BoolOpts(QStringLiteral("Settings3"), 0x00002D00) {}
AppOpts4::AppOpts4() : BoolOpts(QStringLiteral("Settings4"), 0x3F800018) {}

// ---- AppOpts --------------------------------------------------------------------

AppOpts::AppOpts() : BoolOpts(QStringLiteral("Settings"), 0x4C001800) { Reset(); }

void AppOpts::SetDefaultDpi(int dpi) { g_defaultDpi = dpi; }

void AppOpts::SetStores(RegStore* store) {
    SetStore(store);
    // Each nested record is stored in the same store as the main record.
    for (BoolOpts* r : std::initializer_list<BoolOpts*>{&pane, &opts2, &opts3, &opts4})
        r->SetStore(store);
}

void AppOpts::Reset() {
    // The nested records are reset before this record's own bits and values.
    pane.Reset();
    opts2.Reset();
    opts3.Reset();
    opts4.Reset();
    BoolOpts::Reset();
    v = Values();
    // Quick Editor and Quick Viewer open with the desktop's own application for the
    // file type unless the user names a program.
    v.QEPath = QStringLiteral("xdg-open");
    v.QEArgs = QStringLiteral("%1");
    v.QVPath = QStringLiteral("xdg-open");
    v.QVArgs = QStringLiteral("%1");
    v.SyncPhotoMask = QStringLiteral("*.JPG");
    // Any DPI other than exactly 96 gives size 2 to both toolbars. At 96 the defaults are 1 and 0,
    // while 120 gives 2 and 2.
    const bool at96 = g_defaultDpi == 96;
    v.ToolbarSize = at96 ? 1 : 2;
    v.PanelToolbarSize = at96 ? 0 : 2;
}

void AppOpts::CopyFrom(const KvOptsLoader& other) {
    BoolOpts::CopyFrom(other);
    if (const auto* o = dynamic_cast<const AppOpts*>(&other)) {
        v = o->v;
        pane.CopyFrom(o->pane);
        opts2.CopyFrom(o->opts2);
        opts3.CopyFrom(o->opts3);
        opts4.CopyFrom(o->opts4);
    }
}

bool AppOpts::IsDifferent(const KvOptsLoader& other) const {
    const auto* o = dynamic_cast<const AppOpts*>(&other);
    return !o || BoolOpts::IsDifferent(other) || !(o->v == v) || pane.IsDifferent(o->pane) ||
           opts2.IsDifferent(o->opts2) || opts3.IsDifferent(o->opts3) ||
           opts4.IsDifferent(o->opts4);
}

void AppOpts::OnLoad(RegKey& key) {
    // This is set before any value is read, so Store is allowed after OnLoad even when the key
    // held none of these values.
    m_loaded = true;
    for (const Field& f : kFields) {
        switch (f.kind) {
            case Kind::Dword:
                LoadDword(key, Name(f), v.*(f.dw));
                break;
            case Kind::Str:
                LoadStr(key, Name(f), v.*(f.str));
                break;
            case Kind::HideGoTo: {
                const auto value = key.GetValue(Name(f));
                // A value of another type, or no value at all, leaves the list as Reset left it.
                if (value && value->type == RegType::Binary)
                    v.HideGoToFolders = DecodeNumbers(value->bytes);
                break;
            }
        }
    }
    // Values above 3 become 0, and 0 then turns off the startup-window bit and becomes 1. For
    // example, 7 gives 0, which gives 1 with the bit off.
    if (v.StartupWnd > 3) v.StartupWnd = 0;
    if (v.StartupWnd == 0) {
        SetBit(kUseStartupWnd, false);
        v.StartupWnd = 1;
    }
    // With no startup folder set, navigating to them is turned off whatever the stored bit says.
    if (v.StartupFolder1.isEmpty() && v.StartupFolder2.isEmpty())
        SetBit(kNavigateToStartupFolders, false);
    // For example, 0 is read as 1 and 250 as 100.
    v.MRVF_HistSize = qBound(1u, v.MRVF_HistSize, 100u);
    key.Close();
    // The main key is closed first, and each nested record then loads through its own Load.
    LoadNested();
}

void AppOpts::LoadNested() {
    pane.Load();
    opts2.Load();
    opts3.Load();
    opts4.Load();
}

bool AppOpts::Store() {
    // Storing before any load would write the defaults over the stored settings, so it is refused.
    if (!m_loaded) return false;
    // This starts true, and OnStore clears it if any nested Store fails. The result is therefore
    // false when either the main store or any nested store fails.
    m_nestedStored = true;
    const bool ok = BoolOpts::Store();
    return ok && m_nestedStored;
}

void AppOpts::OnStore(RegKey& key) {
    for (const Field& f : kFields) {
        if (f.toolbarSize) continue;
        switch (f.kind) {
            case Kind::Dword:
                key.PutDword(Name(f), v.*(f.dw));
                break;
            case Kind::Str:
                key.PutStr(Name(f), v.*(f.str));
                break;
            case Kind::HideGoTo:
                // An empty list removes the value instead of writing empty binary data.
                if (v.HideGoToFolders.isEmpty())
                    key.DeleteValue(Name(f));
                else
                    key.PutBin(Name(f), EncodeNumbers(v.HideGoToFolders));
                break;
        }
    }
    for (BoolOpts* r : std::initializer_list<BoolOpts*>{&pane, &opts2, &opts3, &opts4})
        m_nestedStored = r->Store() && m_nestedStored;
    // The toolbar sizes are written after the nested records, the one place where store order
    // differs from load order.
    for (const Field& f : kFields)
        if (f.toolbarSize) key.PutDword(Name(f), v.*(f.dw));
}

/*
 * Loads administrator policies from a registry-export text, keeps the values of a single policy
 * key by case-folded name, and answers flag, string and restricted-root queries. One process-wide
 * instance is created lazily by Get from the machine file; Install swaps in another under the same
 * mutex. Load parses the text, applies removals with later lines winning, then ResolveRoots turns
 * the two root-path values into canonical directories once. Path queries resolve the asked path
 * through its nearest existing ancestor and compare it with that canonical root by whole
 * components. Failures to read or parse are kept in m_loadError, not thrown.
 */
#include "corelib/Policies.h"

#include "platform/RegFile.h"
#include "platform/RegStore.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace {

// A policy file holds a few hundred values; anything far larger is not one.
constexpr qint64 kMaxFileSize = 1024 * 1024;

// The names IsKnown accepts and KnownNames lists, in this order; Load keeps values whether or not
// they appear here.
const char* const kNames[] = {
    "PreloadSettings",
    "RootPath",
    "AltRootPath",
    "DisableMenuFolderParent",
    "DisableMenuFolderRoot",
    "DisableMenuFolderComputer",
    "DisableMenuFolderDesktop",
    "DisableMenuFolderDocuments",
    "DisableMenuFolderProfile",
    "DisableMenuFolderNetwork",
    "DisableMenuFolderSelected",
    "DisableMenuFolderMatch",
    "DisableMenuFolderPrevious",
    "DisableMenuFolderNext",
    "DisableMenuFolderHistory",
    "DisableMenuFolderGoto",
    "DisableMenuFolderJump",
    "DisableMenuFolderDrive",
    "DisableMenuFolderFavorites",
    "DisableMenuFolderFavoritesAdd",
    "DisableMenuFolderFavoritesOrganize",
    "DisableMenuFolderExit",
    "DisableMenuCommandCopy",
    "DisableMenuCommandMove",
    "DisableMenuCommandRename",
    "DisableMenuCommandDelete",
    "DisableMenuCommandSplit",
    "DisableMenuCommandMerge",
    "DisableMenuCommandStamp",
    "DisableMenuCommandUndo",
    "DisableMenuCommandList",
    "DisableMenuCommandSelect",
    "DisableMenuCommandCopyToClipboard",
    "DisableMenuPromptSwitchTo",
    "DisableMenuPromptExecute",
    "DisableMenuViewTabsOpenNewTab",
    "DisableMenuViewTabsCloseTab",
    "DisableMenuViewTabsSwitchToNextTab",
    "DisableMenuViewTabsSwitchToPrevTab",
    "DisableMenuViewTabsAlwaysShowTabs",
    "DisableMenuViewTabsToggleTabs",
    "DisableMenuViewToolbarShow",
    "DisableMenuViewToolbarCustomize",
    "DisableMenuViewDrivebarShow",
    "DisableMenuViewDrivebarReset",
    "DisableMenuViewStatusbarShow",
    "DisableMenuViewStatusbarIndicators",
    "DisableMenuViewFontSystem",
    "DisableMenuViewFontCustom",
    "DisableMenuViewTextColorSystem",
    "DisableMenuViewTextColorCustom",
    "DisableMenuViewBkgColorSystem",
    "DisableMenuViewBkgColorCustom",
    "DisableMenuViewFullScreen",
    "DisableMenuViewIconize",
    "DisableMenuViewRefreshAll",
    "DisableMenuViewOptions",
    "DisableMenuQuickEdit",
    "DisableMenuQuickEditAlt",
    "DisableMenuQuickView",
    "DisableMenuQuickViewAlt",
    "DisableMenuQuickFind",
    "DisableMenuQuickFindAlt",
    "DisableMenuCompareFiles",
    "DisableMenuCompareFilesAlt",
    "DisableMenuCompareFolders",
    "DisableMenuCompareFoldersAlt",
    "DisableMenuSynchronizeFolders",
    "DisableMenuSynchronizeFoldersAlt",
    "DisableMenuToolsFindFiles",
    "DisableMenuToolsNewFolder",
    "DisableMenuToolsFolderOptions",
    "DisableMenuToolsEnableZipFolders",
    "DisableMenuToolsCommandPromptWindow",
    "DisableMenuToolsRestartElevated",
    "DisableMenuToolsRestartRestricted",
    "DisableMenuToolsMapNetworkDrive",
    "DisableMenuToolsDisconnectNetworkDrive",
    "DisableMenuToolsImportSettings",
    "DisableMenuToolsExportSettings",
    "DisableMenuPanelNext",
    "DisableMenuPanelSwitchToFolders",
    "DisableMenuPanelFolders",
    "DisableMenuPanelToolbar",
    "DisableMenuPanelStatusbar",
    "DisableMenuPanelCustomizeToolbar",
    "DisableMenuPanelSetFilter",
    "DisableMenuPanelRemoveFilter",
    "DisableMenuPanelMaximize",
    "DisableMenuPanelSplitVertically",
    "DisableMenuPanelSplitHorizontally",
    "DisableMenuPanelSwapPanels",
    "DisableMenuPanelRefresh",
    "DisableMenuHelpF1",
    "DisableMenuHelpWelcome",
    "DisableMenuHelpTipOfTheDay",
    "DisableMenuHelpSystemInfo",
    "DisableMenuHelpUnhideMessages",
    "DisableMenuHelpCheckForUpdates",
    "DisableMenuHelpAbout",
    "DisableShellCopy",
    "DisableShellCut",
    "DisableShellPaste",
    "DisableShellUndo",
    "DisableShellDelete",
    "DisableShellProperties",
    "DisableShellCxtMenu",
    "LockPositionMainFrame",
    "LockPositionMainToolbar",
    "LockPositionMainSplitter",
    "LockPositionPanelFolderbar",
    "LockPositionPanelToolbar",
};

// Every lookup folds case, so "rootpath" and "RootPath" find the same value.
QString Fold(const QString& name) { return name.toCaseFolded(); }

// Any slot other than kAltRootPath maps to RootPath.
QString SlotName(int slot) {
    return slot == Policies::kAltRootPath ? QStringLiteral("AltRootPath")
                                          : QStringLiteral("RootPath");
}

std::optional<QByteArray> RealPath(const QByteArray& path, int* err = nullptr) {
    // errno is cleared so err reports this call's failure.
    errno = 0;
    // With a null buffer realpath allocates its result with malloc, hence the free after copying.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        if (err) *err = errno;
        return std::nullopt;
    }
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

// The resolved form of an absolute path, which need not exist yet: its nearest
// existing ancestor resolved, then the rest as written. Refused (nullopt) whenever
// the file system cannot tell where the path leads: a dangling or looping link, a
// folder that cannot be searched, or ".." after a missing component.
std::optional<QByteArray> ResolvePath(const QByteArray& path) {
    // A NUL would cut the C string short, so the checked path would differ from the asked one.
    if (!path.startsWith('/') || path.contains('\0')) return std::nullopt;
    QList<QByteArray> comps = path.split('/');
    // Dropping empty components merges "//" and a trailing '/'.
    comps.removeAll(QByteArray());
    // Longest prefix first; k == 0 tests "/" itself. E.g. for /home/u/new/f where new is missing,
    // /home/u/new/f and /home/u/new fail with ENOENT, /home/u resolves, and new and f are appended
    // to its canonical form.
    for (qsizetype k = comps.size(); k >= 0; --k) {
        QByteArray prefix = "/" + comps.mid(0, k).join('/');
        int err = 0;
        std::optional<QByteArray> base = RealPath(prefix, &err);
        if (!base) {
            // Permission, loop or other errors mean the location cannot be known, so the path is
            // refused.
            if (err != ENOENT && err != ENOTDIR) return std::nullopt;
            struct stat st;
            // Something is there but does not resolve: a dangling link.
            if (::lstat(prefix.constData(), &st) == 0) return std::nullopt;
            // Nothing exists at this prefix; the next shorter one is tried.
            continue;
        }
        for (qsizetype i = k; i < comps.size(); ++i) {
            if (comps[i] == ".") continue;
            // A ".." after a missing component is refused rather than applied lexically.
            if (comps[i] == "..") return std::nullopt;
            if (!base->endsWith('/')) *base += '/';
            *base += comps[i];
        }
        return base;
    }
    return std::nullopt;
}

bool Contains(const QByteArray& root, const QByteArray& path) {
    // Every absolute path lies under "/".
    if (root == "/") return path.startsWith('/');
    // Whole components only: /srv/a holds /srv/a/b but not /srv/ab. The at() index exists because
    // path is longer than root here.
    return path == root || (path.startsWith(root) && path.at(root.size()) == '/');
}

// The mutex guards both members. Replaced instances go to retired instead of being destroyed, so a
// reference Get returned earlier still points at a live object.
struct Global {
    std::mutex mutex;
    std::unique_ptr<Policies> current;
    std::vector<std::unique_ptr<Policies>> retired;
};

Global& TheGlobal() {
    static Global g;
    return g;
}

}  // namespace

Policies::Policies() = default;

// A missing file gives empty policies with no error; any other failure leaves an empty set and a
// message in m_loadError.
Policies::Policies(const QString& filePath) {
    const QByteArray native = QFile::encodeName(filePath);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return;
        m_loadError = QStringLiteral("%1: %2").arg(filePath, QString::fromLocal8Bit(strerror(err)));
        return;
    }
    QFile f(filePath);
    // Directories, devices and pipes are refused before reading.
    if (!S_ISREG(st.st_mode)) {
        m_loadError = QStringLiteral("%1: not a regular file").arg(filePath);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        m_loadError = QStringLiteral("%1: %2").arg(filePath, f.errorString());
        return;
    }
    // One byte past the limit is read so a file of exactly the limit is told apart from a larger
    // one.
    const QByteArray data = f.read(kMaxFileSize + 1);
    if (f.error() != QFileDevice::NoError) {
        m_loadError = QStringLiteral("%1: %2").arg(filePath, f.errorString());
        return;
    }
    if (data.size() > kMaxFileSize) {
        m_loadError = QStringLiteral("%1: too large for a policy file").arg(filePath);
        return;
    }
    Load(data);
    // Load's message names only the line, so the file path goes in front.
    if (LoadError()) m_loadError = filePath + QStringLiteral(": ") + m_loadError;
}

// Builds policies from text without touching any file; problems show in LoadError.
std::unique_ptr<Policies> Policies::FromText(const QByteArray& text) {
    auto p = std::make_unique<Policies>();
    p->Load(text);
    return p;
}

QString Policies::MachineFile() { return QStringLiteral("/etc/Quorvane/Veltrane/policies.reg"); }

QString Policies::PolicyKey() {
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane");
}

// The first call reads the machine file under the lock; later calls return the same object until
// Install replaces it.
Policies& Policies::Get() {
    Global& g = TheGlobal();
    std::lock_guard lock(g.mutex);
    if (!g.current) g.current = std::make_unique<Policies>(MachineFile());
    return *g.current;
}

void Policies::Install(std::unique_ptr<Policies> policies) {
    Global& g = TheGlobal();
    std::lock_guard lock(g.mutex);
    if (g.current) g.retired.push_back(std::move(g.current));
    g.current = std::move(policies);
}

// Values are taken as an import into an empty key would leave them: later lines win,
// "Name"=- and [-key] remove. Only the policy key's own values count.
void Policies::Load(const QByteArray& text) {
    // Reset first so a reload never mixes with earlier values, and a parse failure leaves no
    // values and no roots in force.
    m_values.clear();
    m_roots[0] = m_roots[1] = Root();
    const RegFileContent content = ParseRegFile(text, PolicyKey());
    if (!content.ok) {
        m_loadError = QStringLiteral("line %1: %2").arg(content.errorLine).arg(content.error);
        return;
    }
    const QString key = RegPath::Normalize(PolicyKey());
    for (const RegFileKey& k : content.keys) {
        // Subkeys and other keys are skipped; paths compare after normalization and ignoring case.
        if (RegPath::Normalize(k.path).compare(key, Qt::CaseInsensitive) != 0) continue;
        // [-key] drops everything read so far; a later section for the same key can add values
        // again.
        if (k.remove) {
            m_values.clear();
            continue;
        }
        for (const RegFileValue& v : k.values) {
            if (v.remove)
                m_values.remove(Fold(v.name));
            else
                m_values.insert(Fold(v.name), v.value);
        }
    }
    ResolveRoots();
}

void Policies::ResolveRoots() {
    // Each slot is in force when its value exists and is either non-empty text or of another type.
    for (int slot : {kRootPath, kAltRootPath}) {
        Root& root = m_roots[slot];
        const auto it = m_values.constFind(Fold(SlotName(slot)));
        if (it == m_values.cend()) continue;
        const RegValue& v = *it;
        const bool text = v.type == RegType::Sz || v.type == RegType::ExpandSz;
        // A value of another type is the administrator's mistake, not "no root".
        if (text && v.text.isEmpty()) continue;
        // From here the slot restricts even if the value is unusable: a non-text or relative value
        // leaves valid false, and IsUnderRootNative then refuses every path.
        root.inForce = true;
        if (!text || !v.text.startsWith(QLatin1Char('/'))) continue;
        const std::optional<QByteArray> resolved = RealPath(QFile::encodeName(v.text));
        struct stat st;
        // The root must resolve through realpath and be a directory; its canonical form is what
        // later paths are compared against.
        if (!resolved || ::stat(resolved->constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        root.valid = true;
        root.canonical = *resolved;
    }
}

bool Policies::IsOn(const QString& name, bool notify) const {
    Q_UNUSED(notify)
    const auto it = m_values.constFind(Fold(name));
    // Only a non-zero DWORD turns a policy on; a string "1" does not.
    return it != m_values.cend() && it->type == RegType::Dword && it->number != 0;
}

std::optional<QString> Policies::GetStr(const QString& name) const {
    const auto it = m_values.constFind(Fold(name));
    // Other types give nullopt, as a missing value does.
    if (it == m_values.cend() || (it->type != RegType::Sz && it->type != RegType::ExpandSz))
        return std::nullopt;
    return it->text;
}

const QStringList& Policies::KnownNames() {
    // Built once on first use; C++ static initialization runs it a single time even with several
    // threads.
    static const QStringList names = [] {
        QStringList l;
        for (const char* n : kNames) l.append(QString::fromLatin1(n));
        return l;
    }();
    return names;
}

bool Policies::IsKnown(const QString& name) {
    // Folded once so IsKnown ignores case as the value lookups do.
    static const QSet<QString> folded = [] {
        QSet<QString> s;
        for (const QString& n : KnownNames()) s.insert(Fold(n));
        return s;
    }();
    return folded.contains(Fold(name));
}

bool Policies::IsRestrictedRootPath(int which) const { return RootOf(which).inForce; }

// In force but unusable: the value was not absolute text, did not resolve, or is not a directory.
bool Policies::IsInvalidRootPath(int which) const {
    const Root& r = RootOf(which);
    return r.inForce && !r.valid;
}

bool Policies::IsUnderRootPath(int which, const QString& path) const {
    return IsUnderRootNative(which, QFile::encodeName(path));
}

// Works on the ids' bytes: a file name that is not valid text must not change on
// the way to the comparison.
bool Policies::IsUnderRoot(int which, const PIDL& pidl) const {
    // With no root in force everything is allowed; a root in force refuses the Desktop and virtual
    // folders, which have no file-system path.
    if (!RootOf(which).inForce) return true;
    if (!pidl.IsFileSystem()) return false;
    QByteArray path;
    // The ids after "/" are joined byte for byte; ["/"] alone gives the empty path, turned into
    // "/" below.
    for (qsizetype i = 1; i < pidl.Ids().size(); ++i) path += '/' + pidl.Ids()[i];
    return IsUnderRootNative(which, path.isEmpty() ? QByteArray("/") : path);
}

bool Policies::IsUnderRootNative(int which, const QByteArray& path) const {
    const Root& r = RootOf(which);
    if (!r.inForce) return true;
    if (!r.valid) return false;
    // The asked path is resolved too, so a link inside the root that leads outside it is not under
    // the root.
    const std::optional<QByteArray> resolved = ResolvePath(path);
    return resolved && Contains(r.canonical, *resolved);
}

PIDL Policies::GetRestrictedRootPidl(int which) const {
    const Root& r = RootOf(which);
    // The Desktop's empty list stands for no usable root.
    if (!r.inForce || !r.valid) return PIDL();
    QList<QByteArray> ids{QByteArray("/")};
    // Split into components under a "/" id, the file-system form PIDL uses.
    for (const QByteArray& comp : r.canonical.split('/'))
        if (!comp.isEmpty()) ids.append(comp);
    return PIDL(std::move(ids));
}

int Policies::RootSlotForPanel(int side) const {
    // Side 1 uses AltRootPath only when that slot is in force; every other case uses RootPath.
    return side == 1 && IsRestrictedRootPath(kAltRootPath) ? kAltRootPath : kRootPath;
}

int Policies::StartupRootCheck() const {
    // RootPath is checked first; each slot has its own non-zero code, and 0 means both are usable
    // or not in force.
    if (IsInvalidRootPath(kRootPath)) return 2034;
    if (IsInvalidRootPath(kAltRootPath)) return 2039;
    return 0;
}

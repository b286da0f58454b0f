/*
 * Builds and holds the process-wide NsContext: user folders from HOME, the XDG variables and
 * user-dirs.dirs, plus the effective uid and an optional volume source. g_context is guarded by
 * g_mutex and created lazily by CurrentNsContext. Setters never change a context in place: they
 * swap in a new one, so anyone holding an older pointer keeps a consistent snapshot.
 * Special-folder lookups map CSIDL numbers to lists, paths and names from a given context.
 */
#include "corelib/ns/SpecialFolders.h"

#include "corelib/ns/VolumeSource.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <mutex>

namespace {

// user-dirs.dirs is a few lines; anything far larger is not one.
constexpr qint64 kMaxUserDirsSize = 64 * 1024;

// Null until the first CurrentNsContext or setter call.
std::mutex g_mutex;
std::shared_ptr<const NsContext> g_context;

// "/a//" gives "/a"; "/" stays "/" because the loop keeps at least one byte.
QByteArray WithoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

// Unset, empty or relative values fall back.
QByteArray EnvDir(const char* name, const QByteArray& fallback) {
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? WithoutTrailingSlash(value) : fallback;
}

std::shared_ptr<NsContext> ContextFromEnvironment() {
    auto context = std::make_shared<NsContext>();
    context->dirs = UserDirs::FromEnvironment();
    context->uid = geteuid();
    return context;
}

}  // namespace

PIDL DesktopFilesFolder(const UserDirs& dirs) {
    // A desktop directory that is the home folder (xdg-user-dirs' way of switching it
    // off) would repeat the whole home folder on the Desktop.
    const PIDL desktop = PIDL::FromNativePath(dirs.desktop);
    // Size() < 2 covers "/" and a desktop path that yields no file-system list.
    if (desktop.Size() < 2 || desktop == PIDL::FromNativePath(dirs.home)) return {};
    return desktop;
}

// Example with home "/home/u": XDG_DESKTOP_DIR="$HOME/My Desk" gives "/home/u/My Desk". A
// backslash keeps the next byte literally. An unclosed quote drops the line. A later duplicate
// name replaces the earlier one.
QHash<QByteArray, QByteArray> ParseUserDirs(const QByteArray& text, const QByteArray& home) {
    QHash<QByteArray, QByteArray> dirs;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray name = line.first(eq).trimmed();
        const QByteArray rest = line.sliced(eq + 1).trimmed();
        QByteArray value;
        if (rest.startsWith('"')) {
            bool closed = false;
            for (qsizetype i = 1; i < rest.size(); ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    value.append(rest[++i]);
                } else if (rest[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value.append(rest[i]);
                }
            }
            if (!closed) continue;
        } else {
            value = rest;
        }
        // "$HOMEX" is not replaced, stays relative and is dropped below.
        if (value == "$HOME" || value.startsWith("$HOME/")) value = home + value.sliced(5);
        if (!value.startsWith('/')) continue;
        dirs.insert(name, WithoutTrailingSlash(value));
    }
    return dirs;
}

UserDirs UserDirs::FromEnvironment() {
    UserDirs d;
    d.home = EnvDir("HOME", WithoutTrailingSlash(QFile::encodeName(QDir::homePath())));
    d.dataHome = EnvDir("XDG_DATA_HOME", d.home + "/.local/share");
    d.runtimeDir = EnvDir("XDG_RUNTIME_DIR", QByteArray());
    const QByteArray config = EnvDir("XDG_CONFIG_HOME", d.home + "/.config");

    QHash<QByteArray, QByteArray> entries;
    QFile file(QFile::decodeName(config + "/user-dirs.dirs"));
    // Reads at most kMaxUserDirsSize bytes. An unreadable file leaves the defaults below.
    if (file.open(QIODevice::ReadOnly)) entries = ParseUserDirs(file.read(kMaxUserDirsSize), d.home);
    d.desktop = entries.value("XDG_DESKTOP_DIR", d.home + "/Desktop");
    d.documents = entries.value("XDG_DOCUMENTS_DIR", d.home + "/Documents");
    return d;
}

std::shared_ptr<const NsContext> CurrentNsContext() {
    std::lock_guard lock(g_mutex);
    // Built under the lock, so concurrent first callers build it only once; that call reads
    // user-dirs.dirs while holding the lock.
    if (!g_context) g_context = ContextFromEnvironment();
    return g_context;
}

void SetNsContext(std::shared_ptr<const NsContext> context) {
    std::lock_guard lock(g_mutex);
    g_context = std::move(context);
}

void ReloadNsContext() {
    // Built before taking the lock, so reading the file does not block other callers. The volume
    // source is copied from whichever context is current once the lock is held.
    std::shared_ptr<NsContext> fresh = ContextFromEnvironment();
    std::lock_guard lock(g_mutex);
    if (g_context) fresh->volumes = g_context->volumes;
    g_context = std::move(fresh);
}

void SetVolumeSource(std::shared_ptr<const VolumeSource> volumes) {
    std::lock_guard lock(g_mutex);
    // Copies the current context, or builds one if there is none, then swaps the copy in.
    auto next = g_context ? std::make_shared<NsContext>(*g_context) : ContextFromEnvironment();
    next->volumes = std::move(volumes);
    g_context = std::move(next);
}

std::optional<PIDL> SpecialFolderPidl(int csidl) {
    return SpecialFolderPidl(csidl, *CurrentNsContext());
}

std::optional<PIDL> SpecialFolderPidl(int csidl, const NsContext& context) {
    switch (csidl) {
        case CSIDL_DESKTOP:
            return PIDL::Desktop();
        case CSIDL_BITBUCKET:
            return PIDL::Trash();
        case CSIDL_DRIVES:
            return PIDL::Computer();
        case CSIDL_NETWORK:
            return PIDL::Network();
        case CSIDL_PERSONAL:
            return PIDL::FromNativePath(context.dirs.documents);
        case CSIDL_DESKTOPDIRECTORY:
            return PIDL::FromNativePath(context.dirs.desktop);
        case CSIDL_PROFILE:
            return PIDL::FromNativePath(context.dirs.home);
        default:
            return std::nullopt;
    }
}

QString SpecialFolderPath(int csidl) { return SpecialFolderPath(csidl, *CurrentNsContext()); }

QString SpecialFolderPath(int csidl, const NsContext& context) {
    const std::optional<PIDL> pidl = SpecialFolderPidl(csidl, context);
    return pidl ? pidl->Path() : QString();
}

QString SpecialFolderName(int csidl) {
    switch (csidl) {
        case CSIDL_DESKTOP:
        // The Desktop and the folder behind it share one name.
        case CSIDL_DESKTOPDIRECTORY:
            return QStringLiteral("Desktop");
        case CSIDL_PERSONAL:
            return QStringLiteral("Documents");
        case CSIDL_BITBUCKET:
            return QStringLiteral("Trash");
        case CSIDL_DRIVES:
            return QStringLiteral("Computer");
        case CSIDL_NETWORK:
            return QStringLiteral("Network");
        case CSIDL_PROFILE:
            return QStringLiteral("Home");
        default:
            return {};
    }
}

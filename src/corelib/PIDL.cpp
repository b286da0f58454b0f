/*
 * Models item identifier lists as lists of byte-string ids, where the empty list is the desktop. A
 * first id of "/" roots a file-system path whose further ids are single path components. A first
 * id made of a NUL byte and a name roots the Computer, Network or Trash folder. FromNativePath
 * builds the file-system form and IsValid checks the shape each root allows. The serializers write
 * counts and sizes as little-endian 32-bit values, and ReadFrom serves both the single and the
 * list reader, so both refuse the same malformed input.
 */
#include "corelib/PIDL.h"

#include "corelib/ns/SpecialFolders.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

// Bounds on what the readers accept: ids per list, bytes per id and lists per blob.
constexpr quint32 kMaxIds = 4096;
constexpr quint32 kMaxIdSize = 65535;
constexpr quint32 kMaxLists = 1u << 20;
constexpr char kListVersion = 1;

const QByteArray& RootId() {
    static const QByteArray id("/");
    return id;
}

// The leading NUL keeps virtual ids apart from "/" and from every file-system name, since IsName
// refuses any id holding a NUL.
QByteArray VirtualId(const char* name) {
    return QByteArray(1, '\0') + QByteArray(name);
}

bool IsName(QByteArrayView id) {
    return !id.isEmpty() && id != "." && id != ".." && !id.contains('/') && !id.contains('\0');
}

// An absolute path in the clean form FromNativePath makes: no empty, "." or ".."
// components, no trailing '/' except for the root itself.
bool IsCleanAbsolutePath(QByteArrayView path) {
    if (!path.startsWith('/')) return false;
    if (path == "/") return true;
    if (path.endsWith('/') || path.contains('\0')) return false;
    for (QByteArrayView rest = path.sliced(1); !rest.isEmpty();) {
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView comp = slash < 0 ? rest : rest.first(slash);
        if (!IsName(comp)) return false;
        rest = slash < 0 ? QByteArrayView() : rest.sliced(slash + 1);
    }
    return true;
}

// A trash item id is either a plain name, or a name followed by a NUL byte and a clean absolute
// path.
bool IsTrashItemId(QByteArrayView id) {
    const qsizetype nul = id.indexOf('\0');
    if (nul < 0) return IsName(id);
    return IsName(id.first(nul)) && IsCleanAbsolutePath(id.sliced(nul + 1));
}

// Equal prefixes order by length, so "ab" sorts before "abc".
int CompareBytes(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::min(a.size(), b.size());
    if (n > 0) {
        // memcmp compares as unsigned char, so 0xFF sorts after 'z'.
        const int c = std::memcmp(a.constData(), b.constData(), size_t(n));
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The byte after the prefix must be '/', so "/mnt" holds "/mnt" and "/mnt/x" but not "/mnt2". That
// byte exists because path starts with mountPoint and is not equal to it.
bool IsUnderOrAt(const QByteArray& path, const QByteArray& mountPoint) {
    if (mountPoint == "/") return true;
    return path == mountPoint ||
           (path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

}  // namespace

PIDL PIDL::Computer() { return PIDL({ComputerId()}); }
PIDL PIDL::Network() { return PIDL({NetworkId()}); }
PIDL PIDL::Trash() { return PIDL({TrashId()}); }
QByteArray PIDL::ComputerId() { return VirtualId("Computer"); }
QByteArray PIDL::NetworkId() { return VirtualId("Network"); }
QByteArray PIDL::TrashId() { return VirtualId("Trash"); }

PIDL PIDL::FromPath(const QString& absolutePath) {
    return FromNativePath(QFile::encodeName(absolutePath));
}

// Empty and "." components are dropped, and ".." removes the previous one but never the root. So
// "/a/./b/../c//" gives "/", "a", "c", and "/../x" gives "/", "x". A relative path gives the empty
// list.
PIDL PIDL::FromNativePath(const QByteArray& absolutePath) {
    if (!absolutePath.startsWith('/')) return {};
    QList<QByteArray> ids{RootId()};
    for (const QByteArray& comp : absolutePath.split('/')) {
        if (comp.isEmpty() || comp == ".") continue;
        if (comp == "..") {
            if (ids.size() > 1) ids.removeLast();
            continue;
        }
        ids.append(comp);
    }
    return PIDL(std::move(ids));
}

PIDL::Root PIDL::RootKind() const {
    if (m_ids.isEmpty()) return Root::Desktop;
    const QByteArray& first = m_ids.front();
    if (first == RootId()) return Root::FileSystem;
    if (first == ComputerId()) return Root::Computer;
    if (first == NetworkId()) return Root::Network;
    if (first == TrashId()) return Root::Trash;
    return Root::Unknown;
}

// Computer and Network take no ids after their root; Trash takes at most one item id.
bool PIDL::IsValid() const {
    switch (RootKind()) {
        case Root::Desktop:
            return true;
        case Root::FileSystem:
            for (qsizetype i = 1; i < m_ids.size(); ++i)
                if (!IsName(m_ids[i])) return false;
            return true;
        case Root::Computer:
        case Root::Network:
            return m_ids.size() == 1;
        case Root::Trash:
            return m_ids.size() == 1 || (m_ids.size() == 2 && IsTrashItemId(m_ids[1]));
        case Root::Unknown:
            break;
    }
    return false;
}

QString PIDL::Path() const {
    return IsFileSystem() ? QFile::decodeName(NativePath()) : QString();
}

// The root alone gives "/"; the ids "/", "a", "b" give "/a/b".
QByteArray PIDL::NativePath() const {
    if (!IsFileSystem()) return {};
    if (m_ids.size() == 1) return RootId();
    QByteArray path;
    for (qsizetype i = 1; i < m_ids.size(); ++i) path += '/' + m_ids[i];
    return path;
}

// The parent of the root "/" is the empty list, the desktop, and the desktop's parent is itself.
PIDL PIDL::Parent() const {
    QList<QByteArray> ids = m_ids;
    if (!ids.isEmpty()) ids.removeLast();
    return PIDL(std::move(ids));
}

PIDL PIDL::Append(const QByteArray& id) const {
    QList<QByteArray> ids = m_ids;
    ids.append(id);
    return PIDL(std::move(ids));
}

PIDL PIDL::Append(const PIDL& relative) const { return PIDL(m_ids + relative.m_ids); }

QByteArray PIDL::LastId() const { return m_ids.isEmpty() ? QByteArray() : m_ids.back(); }

// Strict, so a list is not its own parent. Without immediate, the desktop is a parent of every
// non-empty list.
bool PIDL::IsParentOf(const PIDL& child, bool immediate) const {
    if (child.m_ids.size() <= m_ids.size()) return false;
    if (immediate && child.m_ids.size() != m_ids.size() + 1) return false;
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] != child.m_ids[i]) return false;
    return true;
}

bool PIDL::IsSpecialFolder(int csidl) const {
    const std::optional<PIDL> special = SpecialFolderPidl(csidl);
    return special && *special == *this;
}

// Picks the longest mount point that holds the path, or "/" when none does. With "/home" and
// "/home/u" mounted, "/home/u/x" gives "/home/u". Entries not starting with '/' are ignored.
QByteArray PIDL::MountPointOf(const QByteArray& nativePath,
                               const std::vector<QByteArray>& mountPoints) {
    QByteArray best = RootId();
    for (const QByteArray& mp : mountPoints)
        if (mp.startsWith('/') && mp.size() > best.size() && IsUnderOrAt(nativePath, mp)) best = mp;
    return best;
}

// Virtual roots keep only their first id, so a trash item gives the trash folder.
PIDL PIDL::MakeRoot(const PIDL& pidl, const std::vector<QByteArray>& mountPoints) {
    switch (pidl.RootKind()) {
        case Root::FileSystem:
            return FromNativePath(MountPointOf(pidl.NativePath(), mountPoints));
        case Root::Desktop:
        case Root::Unknown:
            return {};
        default:
            return PIDL({pidl.m_ids.front()});
    }
}

// Compares id by id, then shorter first, so a folder sorts before everything under it.
int PIDL::CompareAbs(const PIDL& a, const PIDL& b) {
    const qsizetype n = std::min(a.m_ids.size(), b.m_ids.size());
    for (qsizetype i = 0; i < n; ++i)
        if (const int c = CompareBytes(a.m_ids[i], b.m_ids[i]); c != 0) return c;
    return a.m_ids.size() < b.m_ids.size() ? -1 : (a.m_ids.size() > b.m_ids.size() ? 1 : 0);
}

// Writes the count, then each id as its size and bytes. For example, "/" and "a" take 4 + 4 + 1 +
// 4 + 1 = 14 bytes.
QByteArray PIDL::Serialize() const {
    QByteArray out;
    char buf[4];
    qToLittleEndian<quint32>(quint32(m_ids.size()), buf);
    out.append(buf, 4);
    for (const QByteArray& id : m_ids) {
        qToLittleEndian<quint32>(quint32(id.size()), buf);
        out.append(buf, 4);
        out.append(id);
    }
    return out;
}

// pos moves past the list only when the whole list reads and is valid; on failure it keeps its
// value.
std::optional<PIDL> PIDL::ReadFrom(QByteArrayView bytes, qsizetype& pos) {
    if (pos < 0 || pos > bytes.size()) return std::nullopt;
    qsizetype at = pos;
    auto readU32 = [&](quint32& v) {
        if (bytes.size() - at < 4) return false;
        v = qFromLittleEndian<quint32>(bytes.data() + at);
        at += 4;
        return true;
    };
    quint32 count = 0;
    if (!readU32(count) || count > kMaxIds) return std::nullopt;
    QList<QByteArray> ids;
    for (quint32 i = 0; i < count; ++i) {
        quint32 size = 0;
        if (!readU32(size) || size == 0 || size > kMaxIdSize || bytes.size() - at < qsizetype(size))
            return std::nullopt;
        ids.append(bytes.sliced(at, size).toByteArray());
        at += size;
    }
    PIDL pidl(std::move(ids));
    if (!pidl.IsValid()) return std::nullopt;
    pos = at;
    return pidl;
}

std::optional<PIDL> PIDL::Deserialize(const QByteArray& bytes) {
    qsizetype pos = 0;
    std::optional<PIDL> pidl = ReadFrom(bytes, pos);
    // Trailing bytes after the one list are refused.
    if (!pidl || pos != bytes.size()) return std::nullopt;
    return pidl;
}

QByteArray PIDL::SerializeList(const QList<PIDL>& lists) {
    // A version byte, the list count, then each list as Serialize writes it, back to back.
    QByteArray out(1, kListVersion);
    char buf[4];
    qToLittleEndian<quint32>(quint32(lists.size()), buf);
    out.append(buf, 4);
    for (const PIDL& pidl : lists) out.append(pidl.Serialize());
    return out;
}

std::optional<QList<PIDL>> PIDL::DeserializeList(const QByteArray& bytes) {
    if (bytes.size() < 5 || bytes.at(0) != kListVersion) return std::nullopt;
    const quint32 count = qFromLittleEndian<quint32>(bytes.constData() + 1);
    // Every list takes at least its 4-byte count: a count the blob cannot hold is
    // refused before anything is allocated for it.
    if (count > kMaxLists || quint64(count) * 4 > quint64(bytes.size() - 5)) return std::nullopt;
    QList<PIDL> lists;
    lists.reserve(count);
    qsizetype pos = 5;
    for (quint32 i = 0; i < count; ++i) {
        std::optional<PIDL> pidl = ReadFrom(bytes, pos);
        if (!pidl) return std::nullopt;
        lists.append(std::move(*pidl));
    }
    if (pos != bytes.size()) return std::nullopt;
    return lists;
}

PIDL GetPidlOf(const QString& path) { return PIDL::FromPath(path); }
QString GetPathOf(const PIDL& pidl) { return pidl.Path(); }

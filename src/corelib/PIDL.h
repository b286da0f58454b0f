#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// An item id list: the namespace's name of an object, as a sequence of item ids.
//
// The first id gives the kind of root:
// - none at all: the Desktop;
// - "/": the file system; one id per path component follows, as the name's bytes;
// - an id that starts with a NUL byte: a virtual folder ("\0Computer", "\0Network",
//   "\0Trash"). No file name can contain NUL, so these never collide with a name.
//   The Trash alone has children: ["\0Trash", name] for an object in the home trash
//   and ["\0Trash", name "\0" dir] for one in the trash directory dir of a volume.
//
// An object that lives in a folder (the Desktop's files, the volumes of Computer) is
// always named by its file-system list, so that one object has one name: comparing two
// lists tells whether they name the same object.
//
// Nothing here touches the disk.
class PIDL {
public:
    enum class Root { Desktop, FileSystem, Computer, Network, Trash, Unknown };

    PIDL() = default;
    // Taken as given; IsValid tells whether the list is well formed.
    explicit PIDL(QList<QByteArray> ids) : m_ids(std::move(ids)) {}

    static PIDL Desktop() { return {}; }
    static PIDL Computer();
    static PIDL Network();
    static PIDL Trash();
    static QByteArray ComputerId();
    static QByteArray NetworkId();
    static QByteArray TrashId();

    // The list of an absolute file-system path, cleaned lexically ("//", ".", ".." go;
    // ".." at the root stays there); empty (the Desktop) for a relative path.
    static PIDL FromPath(const QString& absolutePath);
    // The same from the path's bytes, which keeps names that are not valid text.
    static PIDL FromNativePath(const QByteArray& absolutePath);

    bool IsEmpty() const { return m_ids.isEmpty(); }  // the Desktop
    bool IsFileSystem() const { return !m_ids.isEmpty() && m_ids.front() == "/"; }
    Root RootKind() const;
    // Well formed: a known root, and ids that fit it (file-system names without '/' or
    // NUL, never "." or ".."). Deserialize accepts nothing else.
    bool IsValid() const;
    const QList<QByteArray>& Ids() const { return m_ids; }
    qsizetype Size() const { return m_ids.size(); }

    // The file-system path, or an empty string for an object that has none. Names that
    // are not valid text are shown with replacement characters: use NativePath for I/O.
    QString Path() const;
    QByteArray NativePath() const;

    // Without the last id. The Desktop has no parent: its Parent() is the Desktop.
    PIDL Parent() const;
    PIDL Append(const QByteArray& id) const;
    PIDL Append(const PIDL& relative) const;
    // Empty for the Desktop.
    QByteArray LastId() const;
    // Whether this list names a folder above child (immediate: exactly one level above).
    bool IsParentOf(const PIDL& child, bool immediate) const;
    // Whether this list is the given shell special folder (CSIDL_* number). Answers from
    // the namespace's context (CurrentNsContext), which is read once on first use.
    bool IsSpecialFolder(int csidl) const;

    // The root of the volume that holds the object: the longest of the mount points (the
    // drive table's MountPoints()) that is the path or one of its parents, by whole
    // components. A virtual object's root is its virtual root folder; the Desktop's is
    // the Desktop. The path is not resolved (no disk access).
    static PIDL MakeRoot(const PIDL& pidl, const std::vector<QByteArray>& mountPoints);
    // The mount point as bytes; "/" when the list has nothing better.
    static QByteArray MountPointOf(const QByteArray& nativePath,
                                   const std::vector<QByteArray>& mountPoints);

    // A total order: id by id, each compared byte by byte as unsigned values (a shorter
    // id that is a prefix comes first), then a shorter list first. <0, 0 or >0.
    static int CompareAbs(const PIDL& a, const PIDL& b);

    // A self-contained byte form: count, then each id with its length (little-endian
    // 32-bit numbers).
    QByteArray Serialize() const;
    // Refuses anything malformed, truncated, followed by extra bytes or not IsValid(),
    // instead of reading past its end.
    static std::optional<PIDL> Deserialize(const QByteArray& bytes);
    // Reads one serialized list at pos; on success pos moves past it (so a record may
    // hold a list among other fields). On failure pos is left alone.
    static std::optional<PIDL> ReadFrom(QByteArrayView bytes, qsizetype& pos);

    // Several lists in one blob: a version byte (1), a count, then each list in the
    // Serialize form. All or nothing.
    static QByteArray SerializeList(const QList<PIDL>& lists);
    static std::optional<QList<PIDL>> DeserializeList(const QByteArray& bytes);

    bool operator==(const PIDL&) const = default;

private:
    QList<QByteArray> m_ids;
};

PIDL GetPidlOf(const QString& path);
QString GetPathOf(const PIDL& pidl);

#pragma once

#include "corelib/PIDL.h"

#include <QByteArray>
#include <QString>

struct NsContext;

// Where a command works: a file-system path, or the list of an object that has none
// (the Desktop, Computer, a Trash item...). A file-system list always becomes its path,
// so two UniPaths of one object compare equal. No member touches the disk.
class UniPath {
public:
    UniPath() = default;  // null: neither
    // Null for a relative path.
    static UniPath FromPath(const QString& absolutePath);
    static UniPath FromNativePath(const QByteArray& absolutePath);
    // Null for a malformed list.
    static UniPath FromPidl(const PIDL& pidl);

    bool IsNull() const { return m_kind == Kind::Null; }
    bool IsFileSystem() const { return m_kind == Kind::Path; }
    // Empty unless IsFileSystem. Path() may show replacement characters for names that
    // are not valid text: use NativePath for I/O.
    QString Path() const;
    QByteArray NativePath() const { return m_kind == Kind::Path ? m_native : QByteArray(); }
    // The list of either kind (the Desktop for a null UniPath).
    PIDL Pidl() const;
    // The path, or the object's normal display name.
    QString DisplayText() const;
    QString DisplayText(const NsContext& context) const;

    bool operator==(const UniPath&) const = default;

private:
    enum class Kind { Null, Path, Virtual };
    Kind m_kind = Kind::Null;
    QByteArray m_native;  // clean absolute path
    PIDL m_pidl;          // a list that is not a file-system one
};

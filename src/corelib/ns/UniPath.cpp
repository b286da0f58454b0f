/*
 * Holds either a native path (for a file-system PIDL) or the PIDL itself (for any other). FromPath
 * and FromNativePath both go through PIDL::FromNativePath and FromPidl, so every route stores one
 * form, and the defaulted operator== compares them by it.
 */
#include "corelib/ns/UniPath.h"

#include "corelib/ns/ShellFolder.h"

#include <QFile>

UniPath UniPath::FromPath(const QString& absolutePath) {
    return FromNativePath(QFile::encodeName(absolutePath));
}

UniPath UniPath::FromNativePath(const QByteArray& absolutePath) {
    if (!absolutePath.startsWith('/')) return {};
    return FromPidl(PIDL::FromNativePath(absolutePath));
}

UniPath UniPath::FromPidl(const PIDL& pidl) {
    UniPath u;
    if (!pidl.IsValid()) return u;
    if (pidl.IsFileSystem()) {
        u.m_kind = Kind::Path;
        u.m_native = pidl.NativePath();
    } else {
        u.m_kind = Kind::Virtual;
        u.m_pidl = pidl;
    }
    return u;
}

QString UniPath::Path() const { return QFile::decodeName(NativePath()); }

PIDL UniPath::Pidl() const {
    // A Path kind rebuilds its PIDL from the stored bytes on each call.
    return m_kind == Kind::Path ? PIDL::FromNativePath(m_native) : m_pidl;
}

QString UniPath::DisplayText() const { return DisplayText(*CurrentNsContext()); }

QString UniPath::DisplayText(const NsContext& context) const {
    switch (m_kind) {
        case Kind::Path:
            return Path();
        case Kind::Virtual:
            return GetDisplayNameOf(m_pidl, iShellFolder::NameKind::Normal, context);
        case Kind::Null:
            break;
    }
    return {};
}

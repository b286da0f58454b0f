#include "corelib/PIDL.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {
constexpr quint32 kMaxIds = 4096;
constexpr quint32 kMaxIdSize = 65535;
}  // namespace

PIDL PIDL::FromPath(const QString& absolutePath) {
    if (!absolutePath.startsWith(QLatin1Char('/'))) return {};
    QList<QByteArray> ids{QByteArray("/")};
    const QString clean = QDir::cleanPath(absolutePath);
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        ids.append(QFile::encodeName(part));
    return PIDL(std::move(ids));
}

QString PIDL::Path() const {
    if (!IsFileSystem()) return {};
    QString path;
    for (qsizetype i = 1; i < m_ids.size(); ++i)
        path += QLatin1Char('/') + QFile::decodeName(m_ids[i]);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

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

std::optional<PIDL> PIDL::Deserialize(const QByteArray& bytes) {
    qsizetype pos = 0;
    auto readU32 = [&](quint32& v) {
        if (bytes.size() - pos < 4) return false;
        v = qFromLittleEndian<quint32>(bytes.constData() + pos);
        pos += 4;
        return true;
    };
    quint32 count = 0;
    if (!readU32(count) || count > kMaxIds) return std::nullopt;
    QList<QByteArray> ids;
    for (quint32 i = 0; i < count; ++i) {
        quint32 size = 0;
        if (!readU32(size) || size == 0 || size > kMaxIdSize || bytes.size() - pos < qsizetype(size))
            return std::nullopt;
        ids.append(bytes.mid(pos, size));
        pos += size;
    }
    if (pos != bytes.size()) return std::nullopt;
    return PIDL(std::move(ids));
}

PIDL GetPidlOf(const QString& path) { return PIDL::FromPath(path); }
QString GetPathOf(const PIDL& pidl) { return pidl.Path(); }

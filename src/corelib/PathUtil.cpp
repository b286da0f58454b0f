#include "corelib/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppendBackSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString RemoveBackSlash(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

QString FindLastPathComponent(const QString& path) {
    const QString p = RemoveBackSlash(path);
    if (p == QLatin1String("/")) return p;
    const qsizetype i = p.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? p : p.mid(i + 1);
}

bool IsRootFolder(const QString& path) { return RemoveBackSlash(path) == QLatin1String("/"); }

QString GetHomeDir() { return QDir::homePath(); }

QString GetAppDataDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir.isEmpty() ? GetHomeDir() : dir;
}

QString GetSatellitePath(const QString& name) {
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo::exists(beside)) return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("veltrane/") + name);
}

QString GetPathForm(const QString& path, bool asPath, bool alias) {
    Q_UNUSED(alias);
    return asPath ? path : FindLastPathComponent(path);
}

QString GetDefaultFolder(const QString& path) {
    if (!path.isEmpty()) return path;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? GetHomeDir() : desktop;
}

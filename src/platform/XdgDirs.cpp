/*
 * Picks an XDG base folder: the variable if absolute, else a folder under home.
 */
#include "platform/XdgDirs.h"

#include <QDir>

QString XdgBaseDir(const char* variable, const char* homeFallback) {
    const QString base = qEnvironmentVariable(variable);
    if (!base.isEmpty() && QDir::isAbsolutePath(base)) return base;
    return QDir::homePath() + QLatin1String(homeFallback);
}

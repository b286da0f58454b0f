#pragma once

#include <QString>

// Paths are POSIX paths; '/' is the only separator.

// Adds a trailing '/' unless there is one.
QString AppendBackSlash(const QString& path);
// Removes trailing '/' characters, but "/" stays "/".
QString RemoveBackSlash(const QString& path);
// The text after the last '/', or the whole path; "/" for the root.
QString FindLastPathComponent(const QString& path);
bool IsRootFolder(const QString& path);

QString GetHomeDir();
// The user's application data folder (the parent of the program's settings).
QString GetAppDataDir();
// A file shipped with the program: beside the executable first, then in the shared
// data folders ("veltrane/<name>"). Empty when it exists nowhere.
QString GetSatellitePath(const QString& name);

// The path form used by the copy-name commands: without asPath only the last
// component. Short (alias) names do not exist here, so alias changes nothing.
QString GetPathForm(const QString& path, bool asPath, bool alias);
// The path itself, or the user's desktop folder when it is empty.
QString GetDefaultFolder(const QString& path);

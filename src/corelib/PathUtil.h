#pragma once

#include <QByteArray>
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

// File names are bytes and need not be valid UTF-8. For a text the user edits, a name
// becomes text reversibly: valid UTF-8 decodes as usual, and every byte that is not
// part of a valid sequence becomes the lone surrogate U+DC80..U+DCFF, which neither
// valid UTF-8 nor typed text ever produces. FileNameFromEdit gives those bytes back,
// so the parts of a name the user did not touch keep their bytes. Works on whole paths
// too ('/' is plain ASCII). Only for editing: the escapes show as U+FFFD does.
QString FileNameToEdit(const QByteArray& name);
// The bytes of an edited text. *ok is false when the text holds a surrogate that is
// neither half of a pair nor one of the escapes above (it then stands as U+FFFD):
// callers refuse such a name instead of writing it.
QByteArray FileNameFromEdit(const QString& text, bool* ok = nullptr);
// What the user is told when FileNameFromEdit refuses a text.
QString NotAFileNameText();

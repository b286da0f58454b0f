#pragma once

#include <QByteArray>
#include <QList>

class QMimeData;

// Files on the clipboard in the forms other desktop programs use: text/uri-list,
// x-special/gnome-copied-files ("copy" or "cut", then one URI a line) and the paths as
// plain text.

// The data object for these paths (bytes, absolute); cut marks them to be moved.
QMimeData* MakeFileClipboard(const QList<QByteArray>& paths, bool cut);

struct ClipboardFiles {
    bool cut = false;
    QList<QByteArray> paths;  // absolute, as bytes; only local files
};
// What a data object from this or another program offers: the gnome list first (it
// says whether the files were cut), else the URI list, with KDE's cut mark.
ClipboardFiles ReadFileClipboard(const QMimeData& data);

// A file URL of a path; names that are not valid text keep their bytes.
QByteArray FileUrlOf(const QByteArray& path);

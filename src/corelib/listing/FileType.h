#pragma once

#include "corelib/listing/Entry.h"

#include <QString>

class Executor;

// What an item is called in the Type column, when sorting by type and in the Properties
// dialog: one answer everywhere. It goes by name (the MIME glob patterns) and by the kind
// the listing found, never by content, so it is cheap, the same on every thread and never
// reads a file.
struct FileType {
    QString text;             // "Plain text document", "Folder", "XYZ File", "File", "Link to folder"
    QString iconName;         // theme icon of the type; empty when the view has its own
    QString genericIconName;
};

// Looked up once per suffix (per whole name when there is none) and kept; any thread.
FileType FileTypeOf(const QString& displayName, EntryType type);
// Has the executor read what the first look-ups need from the MIME database (its
// patterns for names without a suffix). The database is files: a window's thread
// should not be the one that reads them.
void StartLoadingFileTypes(Executor& executor);
inline QString FileTypeText(const QString& displayName, EntryType type) {
    return FileTypeOf(displayName, type).text;
}
inline QString FileTypeText(const Entry& e) { return FileTypeOf(e.displayName, e.type).text; }

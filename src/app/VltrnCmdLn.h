#pragma once

#include "app/StartupSlots.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a path is on disk, as ResolveStartupPaths needs to know.
enum class PathKind { Missing, File, Folder, Other };
using PathProbe = std::function<PathKind(const QString& path)>;
// The real one: stat, following links. May block on a dead mount.
PathKind ProbePath(const QString& path);

// Applies slots.paths over the slots, in order, and empties it. Asks probe about the
// paths: run it off the GUI thread.
void ResolveStartupPaths(StartupSlots& slots, const PathProbe& probe);

// The start-up options, applied before the command line so that it can override them.
// Folders are used only when they exist as folders (known after ResolveStartupPaths).
// Nothing here or in the parsers below touches the disk.
void ApplyStartupOptions(StartupSlots& slots, bool useStartupWnd, quint32 startupWnd,
                         bool navigateToStartupFolders, const QString& folder1,
                         const QString& folder2);

// The process's own command line. Adds to what the slots hold.
class VltrnCmdLn {
public:
    explicit VltrnCmdLn(StartupSlots& slots) : m_slots(slots) {}
    // The argument words without the program name; relative paths against workingDir.
    void Parse(const QStringList& words, const QString& workingDir);
    // QCoreApplication::arguments() in the current folder.
    void Parse();

private:
    StartupSlots& m_slots;
};

// A command line handed over by a second start. Replaces what the slots held. Its paths
// were made absolute by the sender; a relative one means nothing here and is ignored.
class MyKvCmdLine {
public:
    explicit MyKvCmdLine(StartupSlots& slots) : m_slots(slots) {}
    void Parse(const QStringList& words);
    // The hand-over bytes; false, with the slots untouched, when they are malformed.
    bool ParseHandOver(const QByteArray& bytes);

private:
    StartupSlots& m_slots;
};

// True when a second start has nothing to hand over.
bool IsCommandLineEmpty(const QStringList& words);

// Hand-over bytes: each word as UTF-16LE ending in U+0000, then one more U+0000. Path
// pieces are made absolute against the sender's workingDir, since the receiver's differs.
QByteArray EncodeHandOver(const QStringList& words, const QString& workingDir);
// Refuses odd byte counts, missing terminators, data after the list, more than 1000
// words and more than 64 KiB.
std::optional<QStringList> DecodeHandOver(const QByteArray& bytes);

#pragma once

#include "corelib/PIDL.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>

class VolumeSource;

// Shell special-folder numbers; the values are the CSIDL ones the settings store.
enum : int {
    CSIDL_DESKTOP = 0,
    CSIDL_PERSONAL = 5,           // Documents
    CSIDL_BITBUCKET = 10,         // Trash
    CSIDL_DESKTOPDIRECTORY = 16,  // the folder behind the Desktop
    CSIDL_DRIVES = 17,            // Computer
    CSIDL_NETWORK = 18,
    CSIDL_PROFILE = 40,           // the home folder
};

// The user's folders of the XDG layout, as path bytes (a name need not be valid text).
struct UserDirs {
    QByteArray home;
    QByteArray desktop;     // XDG_DESKTOP_DIR, else $HOME/Desktop
    QByteArray documents;   // XDG_DOCUMENTS_DIR, else $HOME/Documents
    QByteArray dataHome;    // the home trash is $dataHome/Trash
    QByteArray runtimeDir;  // GVfs mounts are under $runtimeDir/gvfs; empty when unset

    // From the environment and $XDG_CONFIG_HOME/user-dirs.dirs. Reads that file: it
    // lives in the home folder, which may be a network mount.
    static UserDirs FromEnvironment();
};

// The folder whose files the Desktop shows; empty (the Desktop) when it shows none.
PIDL DesktopFilesFolder(const UserDirs& dirs);

// The entries of a user-dirs.dirs text by name ("XDG_DESKTOP_DIR"): the quoted value
// with "$HOME" at its start replaced by home. Values that are not absolute afterwards
// (the format allows only "$HOME/..." and "/...") are left out.
QHash<QByteArray, QByteArray> ParseUserDirs(const QByteArray& text, const QByteArray& home);

// What the namespace's folders are made of.
struct NsContext {
    UserDirs dirs;
    std::shared_ptr<const VolumeSource> volumes;  // null: no volumes
    uid_t uid = 0;                                // owner of the per-volume trashes
};

// The process's context, built on first use from the environment (so the first call
// reads user-dirs.dirs once; every later one is a copy of a pointer). Thread-safe.
std::shared_ptr<const NsContext> CurrentNsContext();
void SetNsContext(std::shared_ptr<const NsContext> context);
// Reads the environment and user-dirs.dirs again; keeps the volume source.
void ReloadNsContext();
// Used from then on by Computer, Network and the Trash.
void SetVolumeSource(std::shared_ptr<const VolumeSource> volumes);

// None of these touches the disk: they answer from the context.
// The list of a special folder; nullopt for a number that has no stand-in here.
std::optional<PIDL> SpecialFolderPidl(int csidl);
std::optional<PIDL> SpecialFolderPidl(int csidl, const NsContext& context);
// The folder's path; empty for the virtual ones (Desktop, Trash, Computer, Network).
QString SpecialFolderPath(int csidl);
QString SpecialFolderPath(int csidl, const NsContext& context);
// The name shown for the folder ("Desktop", "Documents", "Trash", "Computer",
// "Network", "Home"); empty for an unknown number.
QString SpecialFolderName(int csidl);

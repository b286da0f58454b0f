#pragma once

// System-call helpers shared by the file operations (not part of the interface).

#include "platform/UniqueFd.h"

#include <QByteArray>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace fileop {

// A folder opened without following a link at its last component.
UniqueFd OpenDir(int dirfd, const char* name);
// lstat relative to a folder; returns 0 or errno.
int StatAt(int dirfd, const char* name, struct stat* st);
// The names in a folder, "." and ".." left out, with their d_type where wanted; 0 or
// errno.
int ReadNames(int dirfd, std::vector<QByteArray>* names,
              std::vector<unsigned char>* types = nullptr);

// renameat2 with RENAME_NOREPLACE. Where the file system lacks the flag, a hard link
// (atomic, fails when the name exists) stands in for items that are not folders.
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to);
// Swaps two names atomically (RENAME_EXCHANGE); 0 or errno.
int RenameExchange(int dirA, const char* a, int dirB, const char* b);

// A random name of letters and digits.
QByteArray RandomName(int length);
// A hidden name for work in progress in a target folder.
QByteArray TempName();

// Creates an item under a fresh temporary name: make(name) returns 0, EEXIST (tries
// another name) or another errno. Returns the name, or an empty one with *err set.
QByteArray MakeTemp(const std::function<int(const char* name)>& make, int* err);

// A name beside path that nothing uses yet: "name (2).ext", "name (3).ext", ... (folders
// keep their dots). Empty when none is found.
QByteArray FreeNameBeside(const QByteArray& path, bool isFolder);

// path + '/' + name, for messages ("/" + name for the root).
QByteArray Join(const QByteArray& folder, const QByteArray& name);
// The absolute path without "." and ".." components and doubled slashes.
QByteArray CleanAbsolute(const QByteArray& path);

bool IsRoot();

// Makes the folder path (absolute) and every missing folder above it, mode 0777 less
// the umask. Returns 0, EEXIST when path itself is there already (nothing is made), or
// the errno of the step that failed; the folders made before that step are taken away
// again, so a failure leaves nothing behind.
int CreateFolderEx(const QByteArray& path);

}  // namespace fileop

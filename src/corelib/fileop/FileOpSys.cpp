/*
 * Thin wrappers over POSIX and Linux calls that the file operations share: descriptor-relative
 * opening, stat and directory listing that never follow a final symlink, renames that refuse to
 * replace, temporary and free-name generation, path joining and cleaning, and folder creation that
 * undoes itself on failure. Most return 0 or an errno value rather than only setting errno, so
 * callers can pass results straight through. TempName supplies candidate names, and MakeTemp
 * retries with a fresh one whenever its callback reports EEXIST.
 */
#include "corelib/fileop/FileOpSys.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileop {

UniqueFd OpenDir(int dirfd, const char* name) {
    return UniqueFd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

int StatAt(int dirfd, const char* name, struct stat* st) {
    return ::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int ReadNames(int dirfd, std::vector<QByteArray>* names, std::vector<unsigned char>* types) {
    // Reopening "." gives a second descriptor, so closedir below closes that one and not the
    // caller's dirfd, and the listing starts from the beginning whatever position dirfd has.
    UniqueFd dup(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dup.valid()) return errno;
    DIR* d = ::fdopendir(dup.get());
    if (!d) return errno;
    // Once fdopendir succeeds the DIR owns the descriptor; releasing keeps UniqueFd from closing
    // it a second time.
    dup.Release();  // the DIR has it now
    names->clear();
    if (types) types->clear();
    // readdir returns null both at the end and on error; errno is cleared before each call, so a
    // nonzero errno after the loop means a failure and 0 means the end.
    errno = 0;
    while (const dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names->emplace_back(n);
        if (types) types->push_back(ent->d_type);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const int err = errno;
    ::closedir(d);
    return err;
}

int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // Only these three mean the flag or the call is unsupported; any other error, EEXIST included,
    // is final.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    struct stat st;
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // linkat fails with EEXIST when to exists, so link then unlink moves a non-folder without
        // replacing anything. If removing the old name fails, the new link is removed again so the
        // item keeps only its old name.
        if (::linkat(fromDir, from, toDir, to, 0) == 0) {
            if (::unlinkat(fromDir, from, 0) == 0) return 0;
            const int e = errno;
            ::unlinkat(toDir, to, 0);
            return e;
        }
        // Other link errors, such as a file system without hard links, fall through to the
        // check-then-rename path below.
        if (errno == EEXIST) return EEXIST;
    }
    // Folders, and file systems without hard links: check, then rename. Not atomic, but
    // the best such a file system allows.
    struct stat existing;
    if (::fstatat(toDir, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

int RenameExchange(int dirA, const char* a, int dirB, const char* b) {
    return ::renameat2(dirA, a, dirB, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

QByteArray RandomName(int length) {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per thread from random_device; thread_local keeps threads from sharing one
    // engine.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // sizeof counts the terminating NUL, so the top index is sizeof - 2: 62 characters, indices 0
    // to 61.
    std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
    QByteArray name(length, '\0');
    for (char& c : name) c = kChars[pick(rng)];
    return name;
}

QByteArray TempName() {
    // The leading dot hides the item; the name is 7 + 12 + 5 = 24 bytes.
    return ".vltrn-" + RandomName(12) + ".part";
}

QByteArray MakeTemp(const std::function<int(const char*)>& make, int* err) {
    // Each attempt draws a fresh name; after 100 collisions the result is empty with *err set to
    // EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = TempName();
        const int e = make(name.constData());
        if (e == 0) return name;
        if (e != EEXIST) {
            *err = e;
            return {};
        }
    }
    *err = EEXIST;
    return {};
}

QByteArray FreeNameBeside(const QByteArray& path, bool isFolder) {
    // Without a slash lastIndexOf gives -1, so folder is empty and the whole path is the name,
    // looked up relative to the current directory.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    // Folders take no extension, so "a.b" becomes "a.b (2)"; for a file, "report.tar.gz" gives
    // "report.tar (2).gz".
    qsizetype dot = isFolder ? -1 : name.lastIndexOf('.');
    if (dot <= 0) dot = name.size();  // ".profile" has no extension
    const QByteArray base = name.left(dot), ext = name.mid(dot);
    for (int n = 2; n < 10000; ++n) {
        const QByteArray candidate = base + " (" + QByteArray::number(n) + ')' + ext;
        // Candidates only grow with n, so once one is too long for a component no later one fits
        // either.
        if (candidate.size() > NAME_MAX) return {};
        struct stat st;
        const QByteArray full = folder + candidate;
        // Only ENOENT counts as free; any other lstat error moves on to the next number.
        if (::lstat(full.constData(), &st) != 0 && errno == ENOENT) return candidate;
    }
    return {};
}

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    if (folder.endsWith('/')) return folder + name;
    return folder + '/' + name;
}

QByteArray CleanAbsolute(const QByteArray& path) {
    QList<QByteArray> out;
    for (const QByteArray& comp : path.split('/')) {
        if (comp.isEmpty() || comp == ".") continue;
        if (comp == "..") {
            // A ".." at the root is dropped: "/../a" cleans to "/a", and "/a/./b//../c" to "/a/c".
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out.append(comp);
    }
    QByteArray clean;
    for (const QByteArray& comp : out) clean += '/' + comp;
    // When every component is removed the result is "/".
    return clean.isEmpty() ? QByteArray("/") : clean;
}

int CreateFolderEx(const QByteArray& path) {
    if (!path.startsWith('/')) return EINVAL;
    struct stat st;
    // lstat, so even a dangling link at path counts as existing.
    if (::lstat(path.constData(), &st) == 0) return EEXIST;
    std::vector<QByteArray> made;
    int err = 0;
    QByteArray sofar;
    for (const QByteArray& comp : path.split('/')) {
        if (comp.isEmpty()) continue;
        sofar += '/' + comp;
        if (::mkdir(sofar.constData(), 0777) == 0) {
            made.push_back(sofar);
            continue;
        }
        err = errno;
        // A level that is there already is used when it is a folder (or leads to one).
        if (err == EEXIST && ::stat(sofar.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            err = 0;
            continue;
        }
        if (err == EEXIST) err = ENOTDIR;
        break;
    }
    // The first lstat saw nothing, yet every level existed: another process made it in between. On
    // any error the folders made are removed deepest first, since rmdir fails on a folder that
    // still has children.
    if (err == 0 && made.empty()) err = EEXIST;  // made meanwhile by someone else
    if (err != 0)
        for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->constData());
    return err;
}

bool IsRoot() {
    // Evaluated once, on the first call; later changes of the effective uid are not seen.
    static const bool root = ::geteuid() == 0;
    return root;
}

}  // namespace fileop

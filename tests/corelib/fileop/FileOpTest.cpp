// Copy, move and rename on real temporary folders.
#include "corelib/fileop/FileOp.h"

#include "corelib/Policies.h"
#include "corelib/fileop/AskGate.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/fileop/FileOpSys.h"
#include "corelib/fileop/RenameLog.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"
#include "support/HangingCall.h"
#include "support/TestPolicies.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace {

// A function-local static built on first call, so every operation from MakeOp points at the same
// empty Policies, and the address stays valid for the whole run while FileOpData holds it as a raw
// pointer.
const Policies& NoPolicies() {
    static const Policies none;
    return none;
}

// The result depends only on the seed, so each test gets the same data on every run. Each byte is
// the low eight bits of one mt19937 output. RandomBytes(3 << 20, 1) gives 3145728 bytes.
QByteArray RandomBytes(qsizetype n, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray b(n, '\0');
    for (char& c : b) c = char(rng());
    return b;
}

// A temporary folder with helpers that take paths relative to it.
class Tree {
    // QTemporaryDir removes the folder and everything in it when the Tree is destroyed, so every
    // test, and every loop case that makes its own Tree, starts from an empty folder.
    QTemporaryDir m_tmp;  // first: root is made from it

public:
    // The path is kept in the local 8-bit encoding, so every helper can hand it straight to the
    // POSIX calls.
    Tree() : root(QFile::encodeName(m_tmp.path())) {}

    // An empty rel gives the root itself, which is how P("") names the whole temporary folder.
    // P("src/a") gives root + "/src/a".
    QByteArray P(const QByteArray& rel) const { return rel.isEmpty() ? root : root + '/' + rel; }

    // Creates each component in turn and ignores mkdir's result, so components that already exist
    // are passed over. "a/b/c" makes root/a, then root/a/b, then root/a/b/c.
    void Mkdir(const QByteArray& rel) {
        QByteArray sofar = root;
        for (const QByteArray& c : rel.split('/')) {
            sofar += '/' + c;
            ::mkdir(sofar.constData(), 0755);
        }
    }
    // The file is created as 0600 and then set with fchmod, which the umask does not touch, so the
    // final mode is exactly `mode`, 0666 included. O_TRUNC makes a second Write to the same name
    // replace the content. A failed ASSERT here returns only from Write, not from the test.
    void Write(const QByteArray& rel, const QByteArray& content, mode_t mode = 0644) {
        // The part before the last slash is the parent: "src/tree/a.txt" makes "src/tree" first.
        if (rel.contains('/')) Mkdir(rel.first(rel.lastIndexOf('/')));
        const int fd = ::open(P(rel).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << rel.constData();
        // The content must go out in one write call; a short write fails the assertion.
        ASSERT_EQ(::write(fd, content.constData(), std::size_t(content.size())), content.size());
        ::fchmod(fd, mode);
        ::close(fd);
    }
    // An unreadable or absent file reads as "<missing>", so a test can compare an absent result
    // with a literal, as the f2.txt check in the conflict test does.
    QByteArray Read(const QByteArray& rel) const {
        QFile f(QFile::decodeName(P(rel)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // lstat does not follow links, so a dangling symlink counts as existing.
    bool Exists(const QByteArray& rel) const {
        struct stat st;
        return ::lstat(P(rel).constData(), &st) == 0;
    }
    // Zero-initialised, so a failed lstat gives zeros rather than stack garbage.
    struct stat Stat(const QByteArray& rel) const {
        struct stat st {};
        ::lstat(P(rel).constData(), &st);
        return st;
    }
    // Everything below rel: kind and content by relative path.
    std::map<QByteArray, QByteArray> Snapshot(const QByteArray& rel = {}) const {
        // Keys are relative to rel, so the snapshots of src and dst compare directly. Values are
        // "dir", "link:" plus the target text, "file:" plus the SHA-1 of the content, or
        // "special". Modes, times and link counts are not recorded, so tests check those with
        // Stat.
        std::map<QByteArray, QByteArray> out;
        Walk(P(rel), {}, out);
        return out;
    }
    // Lists only the direct entries, without "." and "..". A folder that cannot be opened gives an
    // empty list.
    std::vector<QByteArray> Names(const QByteArray& rel) const {
        std::vector<QByteArray> names;
        if (DIR* d = ::opendir(P(rel).constData())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.emplace_back(e->d_name);
            ::closedir(d);
        }
        // readdir order depends on the file system; sorting lets tests compare with literal lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The absolute path of the temporary folder; every helper builds its paths from it.
    const QByteArray root;

private:
    // Walks depth first. lstat records a symlink by its target text instead of following it, so a
    // link out of the tree never pulls outside content into the snapshot.
    static void Walk(const QByteArray& path, const QByteArray& rel,
                     std::map<QByteArray, QByteArray>& out) {
        DIR* d = ::opendir(path.constData());
        if (!d) return;
        while (const dirent* e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            const QByteArray p = path + '/' + e->d_name;
            // At the top level the key is just the entry name; below it the key is rel + "/" +
            // name, for example "tree/sub/b.bin".
            const QByteArray r = rel.isEmpty() ? QByteArray(e->d_name) : rel + '/' + e->d_name;
            struct stat st;
            ::lstat(p.constData(), &st);
            if (S_ISDIR(st.st_mode)) {
                out[r] = "dir";
                Walk(p, r, out);
            } else if (S_ISLNK(st.st_mode)) {
                // readlink writes no terminating NUL, so exactly n bytes are taken; a failed
                // readlink (n < 0) gives an empty target.
                char buf[4096];
                const ssize_t n = ::readlink(p.constData(), buf, sizeof buf);
                out[r] = "link:" + QByteArray(buf, n < 0 ? 0 : n);
            } else if (S_ISREG(st.st_mode)) {
                // The open result is not checked; an unreadable file hashes as empty content.
                QFile f(QFile::decodeName(p));
                f.open(QIODevice::ReadOnly);
                out[r] = "file:" +
                         QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
            } else {
                out[r] = "special";
            }
        }
        ::closedir(d);
    }
};

// True when any path in the snapshot contains the marker string, so an operation that left a
// working file behind under a temporary name shows up.
bool HasTempNames(const std::map<QByteArray, QByteArray>& snapshot) {
    for (const auto& [path, kind] : snapshot)
        if (path.contains(".vltrn-")) return true;
    return false;
}

// Keeps every progress update and every skip in the order they came, so tests can read the final
// totals from updates.back().
struct Recorder final : FileOpProgress {
    std::vector<FileOpStatus> updates;
    std::vector<std::pair<QByteArray, FileOpSkip>> skipped;
    void Update(const FileOpStatus& s) override { updates.push_back(s); }
    void Skipped(const QByteArray& path, FileOpSkip reason) override {
        skipped.emplace_back(path, reason);
    }
};

// Test hooks made of functions.
struct Hooks final : FileOpHooks {
    // Returns an errno to inject for that write, or 0 to let it go on. It gets the target path,
    // the offset and the byte count of the piece about to be written.
    std::function<int(const QByteArray&, quint64, quint64)> beforeWrite;
    std::function<void(const QByteArray&)> removingSource;
    // Returned for every pair of paths, so a move takes its copy-then-remove path even though both
    // folders sit on one file system.
    bool crossDevice = false;
    // Tests set this to false so that the data goes through ordinary writes, each of which passes
    // BeforeWrite.
    bool clone = true;
    // Passed through unchanged by CopyWorkers; CrewHooks sets 3.
    int workers = -1;

    int CopyWorkers() override { return workers; }
    int BeforeWrite(const QByteArray& target, quint64 offset, quint64 count) override {
        // With no function set, every write goes ahead.
        return beforeWrite ? beforeWrite(target, offset, count) : 0;
    }
    bool CrossDevice(const QByteArray&, const QByteArray&) override { return crossDevice; }
    void RemovingSource(const QByteArray& path) override {
        if (removingSource) removingSource(path);
    }
    bool AllowClone() override { return clone; }
};

// The destination defaults to empty for the kinds that act in place, such as rename and delete.
// Every operation starts with the shared empty policies.
std::unique_ptr<FileOpData> MakeOp(FileOp kind, const QByteArray& srcFolder,
                                   std::vector<QByteArray> names,
                                   const QByteArray& destination = {}) {
    auto d = std::make_unique<FileOpData>();
    d->kind = kind;
    d->srcFolder = srcFolder;
    d->names = std::move(names);
    d->destination = destination;
    d->policies = &NoPolicies();
    return d;
}

// Each TEST_F gets its own Tree; tests that loop over cases make a fresh Tree per case, so no case
// sees another's files.
class FileOpTest : public ::testing::Test {
protected:
    Tree t;
};

// --- copy ----------------------------------------------------------------------------

TEST_F(FileOpTest, CopiesATreeWithMetadataLinksHardLinksAndHoles) {
    // 3 MiB of random data, so any byte that comes out wrong changes the hash in the snapshot.
    const QByteArray big = RandomBytes(3 << 20, 1);
    t.Write("src/tree/a.txt", "alpha", 0640);
    t.Write("src/tree/sub/b.bin", big, 0755);
    // Modes the umask would cut, and one without write permission for anybody.
    t.Write("src/tree/sub/open.txt", "for all", 0666);
    // 0400 leaves no write permission for anybody, so the copy cannot simply be opened for writing
    // again after its mode is set.
    t.Write("src/tree/sub/ro.txt", "read only", 0400);
    t.Mkdir("src/tree/empty");
    // Beside the selection and reachable only through the "out" link; the copy must not pick it
    // up.
    t.Write("outside/secret.txt", "not selected");
    // Relative link targets are copied as text, so the copy's "link" still names a.txt.
    ASSERT_EQ(::symlink("a.txt", t.P("src/tree/link").constData()), 0);
    ASSERT_EQ(::symlink("../../outside", t.P("src/tree/out").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", t.P("src/tree/dangling").constData()), 0);
    t.Write("src/tree/h1", "shared");
    // h1 and sub/h2 are two names of one file, and both lie inside the selection.
    ASSERT_EQ(::link(t.P("src/tree/h1").constData(), t.P("src/tree/sub/h2").constData()), 0);
    t.Write("src/tree/x", "one name outside");
    // x has its second name outside the selection.
    ASSERT_EQ(::link(t.P("src/tree/x").constData(), t.P("outside/x").constData()), 0);
    // A FIFO, which the copy is expected to skip and report.
    ASSERT_EQ(::mkfifo(t.P("src/tree/pipe").constData(), 0644), 0);
    {
        // Only the first and the last byte are written, at offsets 0 and (64 << 20) - 1 =
        // 67108863, leaving a 64 MiB file that is almost all hole.
        const int fd = ::open(t.P("src/tree/sparse").constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::pwrite(fd, "a", 1, 0), 1);
        ASSERT_EQ(::pwrite(fd, "z", 1, (64 << 20) - 1), 1);
        ::close(fd);
    }
    // For utimensat, element 0 is the access time and element 1 the modification time, so mtime
    // becomes 1600000000 s and 123456789 ns.
    const timespec times[2] = {{1500000000, 111111111}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.P("src/tree/a.txt").constData(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, t.P("src/tree/sub").constData(), times, 0), 0);
    // AT_SYMLINK_NOFOLLOW sets the link's own time, not that of a.txt.
    ASSERT_EQ(::utimensat(AT_FDCWD, t.P("src/tree/link").constData(), times, AT_SYMLINK_NOFOLLOW),
              0);
    t.Mkdir("dst");

    // Copies src/tree into dst, so dst/tree should mirror src/tree.
    auto op = MakeOp(FileOp::Copy, t.P("src"), {"tree"}, t.P("dst"));
    Recorder progress;
    EXPECT_TRUE(FileOp_DoWork(*op, &progress));
    EXPECT_EQ(op->errorKind, FileOpErr::None);

    // Everything but the FIFO, the same; nothing of what the links point to.
    std::map<QByteArray, QByteArray> expected = t.Snapshot("src");
    // The FIFO is the only entry the copy may leave out.
    expected.erase("tree/pipe");
    EXPECT_EQ(t.Snapshot("dst"), expected);
    // The "out" link is copied as a link, so nothing named outside appears in dst.
    EXPECT_FALSE(t.Exists("dst/outside"));
    ASSERT_EQ(progress.skipped.size(), 1u);
    EXPECT_EQ(progress.skipped[0].first, t.P("src/tree/pipe"));
    EXPECT_EQ(progress.skipped[0].second, FileOpSkip::Fifo);
    EXPECT_EQ(op->counts.skipped, 1u);

    const struct stat a = t.Stat("dst/tree/a.txt");
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison too.
    EXPECT_EQ(a.st_mode & 07777, 0640u);
    EXPECT_EQ(a.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(a.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(t.Stat("dst/tree/sub/b.bin").st_mode & 07777, 0755u);
    EXPECT_EQ(t.Stat("dst/tree/sub/open.txt").st_mode & 07777, 0666u);
    EXPECT_EQ(t.Stat("dst/tree/sub/ro.txt").st_mode & 07777, 0400u);
    // A folder's mtime changes whenever an entry is made inside it, so its time has to be set
    // after its content is in place.
    EXPECT_EQ(t.Stat("dst/tree/sub").st_mtim.tv_nsec, 123456789);  // after its items were made
    EXPECT_EQ(t.Stat("dst/tree/link").st_mtim.tv_nsec, 123456789);
    EXPECT_TRUE(S_ISLNK(t.Stat("dst/tree/out").st_mode));

    const struct stat h1 = t.Stat("dst/tree/h1"), h2 = t.Stat("dst/tree/sub/h2");
    // One inode for both names means the pair was made again as one file with two links, not as
    // two copies.
    EXPECT_EQ(h1.st_ino, h2.st_ino);
    EXPECT_EQ(h1.st_nlink, 2u);
    // With only one of its names selected, x is copied as a plain single-link file.
    EXPECT_EQ(t.Stat("dst/tree/x").st_nlink, 1u);  // its other name was not selected

    // st_blocks counts 512-byte units; less than 1 MiB allocated for 64 MiB of length means the
    // holes stayed holes.
    EXPECT_LT(t.Stat("dst/tree/sparse").st_blocks * 512, 1 << 20);

    ASSERT_FALSE(progress.updates.empty());
    const FileOpStatus& last = progress.updates.back();
    // The final update reports completion. bytesTotal is at least 3145728 + 67108864 = 70254592,
    // the big file plus the sparse file's full length.
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    EXPECT_GE(last.bytesTotal, quint64(big.size() + (64 << 20)));
    EXPECT_EQ(last.itemsDone, last.itemsTotal);
}

// New items in a folder with a default ACL get the ACL's permissions, not the mode asked
// for; copies must still end with their source's mode.
TEST_F(FileOpTest, CopiesKeepTheirModeUnderADefaultAcl) {
    // The file sits two levels below dst, so the folders made on the way inherit the default ACL
    // as well.
    t.Write("src/tree/sub/a.txt", "alpha", 0644);
    t.Mkdir("dst");
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    struct {
        quint32 version = 2;
        Entry e[3] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 0, ~0u}};  // u::rwx g::r-x o::---
    } acl;
    // The struct is handed over as the raw attribute value; a file system without POSIX ACLs
    // refuses it, and the test is then skipped.
    if (::setxattr(t.P("dst").constData(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);

    auto op = MakeOp(FileOp::Copy, t.P("src"), {"tree"}, t.P("dst"));
    EXPECT_TRUE(FileOp_DoWork(*op));
    // The copy's mode must match its source even though it was created under a default ACL.
    EXPECT_EQ(t.Stat("dst/tree/sub/a.txt").st_mode & 07777, 0644u);
}

// Every case must fail before anything under the tree changes, including folders that would have
// to be made.
TEST_F(FileOpTest, RefusesBeforeWritingAnything) {
    t.Write("src/a/sub/inner.txt", "inner");
    t.Write("src/f.txt", "f");
    t.Write("src/g.doc", "g");
    t.Write("dst/file", "a file");
    t.Mkdir("root/in");
    t.Mkdir("other");
    // An absolute link into src/a/sub, so copying "a" into lnk is a copy into its own subfolder
    // reached through a link.
    ASSERT_EQ(::symlink(t.P("src/a/sub").constData(), t.P("lnk").constData()), 0);
    // A second name for src, used to reach the source folder by another path.
    ASSERT_EQ(::symlink(t.P("src").constData(), t.P("srclink").constData()), 0);
    // Policies that confine destinations to the folder "root".
    const std::unique_ptr<Policies> rooted = PoliciesWith("\"RootPath\"=\"" + t.P("root") + "\"\n");

    // mask goes to nameMask; a null policies entry keeps the shared empty policies. In "one item
    // onto itself by the mask", f.txt keeps its name under "*.txt" in its own folder, so one item
    // of two is enough to refuse the whole operation.
    const struct {
        const char* what;
        FileOp kind;
        std::vector<QByteArray> names;
        QByteArray dst;
        QByteArray mask;
        FileOpErr error;
        const Policies* policies;
    } cases[] = {
        {"folder into its subfolder",
         FileOp::Copy,
         {"a"},
         t.P("src/a/sub"),
         {},
         FileOpErr::SubFolder,
         nullptr},
        {"folder onto itself",
         FileOp::Copy,
         {"f.txt", "a"},
         t.P("src/a"),
         {},
         FileOpErr::SubFolder,
         nullptr},
        {"into a folder not made yet",
         FileOp::Copy,
         {"a"},
         t.P("src/a/new/deeper"),
         {},
         FileOpErr::SubFolder,
         nullptr},
        {"through a link", FileOp::Copy, {"a"}, t.P("lnk"), {}, FileOpErr::SubFolder, nullptr},
        {"move into its subfolder",
         FileOp::Move,
         {"a"},
         t.P("src/a/sub"),
         {},
         FileOpErr::SubFolder,
         nullptr},
        {"same folder", FileOp::Copy, {"f.txt"}, t.P("src"), {}, FileOpErr::SameFolder, nullptr},
        {"same folder through a link",
         FileOp::Move,
         {"f.txt"},
         t.P("srclink"),
         {},
         FileOpErr::SameFolder,
         nullptr},
        {"one item onto itself by the mask",
         FileOp::Copy,
         {"g.doc", "f.txt"},
         t.P("src"),
         "*.txt",
         FileOpErr::SameFolder,
         nullptr},
        {"mask leaves the folder",
         FileOp::Copy,
         {"f.txt"},
         t.P("other"),
         "../*",
         FileOpErr::BadName,
         nullptr},
        {"mask makes a path",
         FileOp::Copy,
         {"f.txt"},
         t.P("other"),
         "x/*",
         FileOpErr::BadName,
         nullptr},
        {"mask makes a dot",
         FileOp::Copy,
         {"f.txt"},
         t.P("other"),
         ".",
         FileOpErr::BadName,
         nullptr},
        {"selected name is a path",
         FileOp::Copy,
         {"a/sub"},
         t.P("other"),
         {},
         FileOpErr::BadName,
         nullptr},
        {"relative destination",
         FileOp::Copy,
         {"f.txt"},
         "other",
         {},
         FileOpErr::PolicyRoot,
         nullptr},
        {"destination is a file",
         FileOp::Copy,
         {"f.txt"},
         t.P("dst/file"),
         {},
         FileOpErr::PolicyRoot,
         nullptr},
        {"outside the root",
         FileOp::Copy,
         {"f.txt"},
         t.P("other"),
         {},
         FileOpErr::PolicyRoot,
         rooted.get()},
        {"out of the root by dot-dot",
         FileOp::Move,
         {"f.txt"},
         t.P("root/../other"),
         {},
         FileOpErr::PolicyRoot,
         rooted.get()},
        {"out of the root by a link",
         FileOp::Copy,
         {"f.txt"},
         t.P("root/in/../../srclink"),
         {},
         FileOpErr::PolicyRoot,
         rooted.get()},
    };
    // Taken once; every case is compared with it, so a refused case that made even an empty folder
    // fails.
    const auto before = t.Snapshot();
    for (const auto& c : cases) {
        auto op = MakeOp(c.kind, t.P("src"), c.names, c.dst);
        op->nameMask = c.mask;
        // Only the root-confined cases replace the empty policies.
        if (c.policies) op->policies = c.policies;
        EXPECT_FALSE(FileOp_DoWork(*op)) << c.what;
        EXPECT_EQ(op->errorKind, c.error) << c.what;
        // The whole tree must be unchanged, not just src and dst.
        EXPECT_EQ(t.Snapshot(), before) << c.what;
    }
    // Inside the root is allowed.
    auto op = MakeOp(FileOp::Copy, t.P("src"), {"f.txt"}, t.P("root/in"));
    // The same root policies allow a destination below the root.
    op->policies = rooted.get();
    EXPECT_TRUE(FileOp_DoWork(*op));
    EXPECT_EQ(t.Read("root/in/f.txt"), "f");
}

TEST_F(FileOpTest, MaskNamesTheCopiesAndAMissingFolderIsMadeWhenAllowed) {
    t.Write("src/x.txt", "x");
    t.Write("src/y.txt", "y");

    // dst/new does not exist yet, so the operation must ask before making it.
    auto op = MakeOp(FileOp::Copy, t.P("src"), {"x.txt", "y.txt"}, t.P("dst/new"));
    // The mask turns x.txt into x.bak and y.txt into y.bak.
    op->nameMask = "*.bak";
    ScriptedFileOpAsk ask;
    // Answering No to the one question must end the operation with nothing created, not even dst.
    ask.AnswerQuestion(YesNoAll::No);
    EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask));
    ASSERT_EQ(ask.questions.size(), 1u);
    EXPECT_EQ(ask.questions[0].what, FileOpQuestion::CreateDestination);
    EXPECT_FALSE(t.Exists("dst"));

    // The same operation data is run again after its failed run; with Yes both missing levels, dst
    // and dst/new, are made.
    ask.AnswerQuestion(YesNoAll::Yes);
    EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_EQ(t.Names("dst/new"), (std::vector<QByteArray>{"x.bak", "y.bak"}));
    EXPECT_EQ(t.Read("dst/new/y.bak"), "y");
}

TEST_F(FileOpTest, ConflictsAreAnsweredByScript) {
    // Element 1 sets dst/f.txt's mtime to 1600000000 s and 5 ns, which the conflict must report as
    // targetFacts.
    const timespec times[2] = {{1500000000, 0}, {1600000000, 5}};
    const struct {
        const char* what;
        std::vector<ConflictAnswer> answers;
        QByteArray f, g, f2;  // dst contents after
        // The number of conflict questions the case expects.
        std::size_t asked;
        FileOpErr error;
    } cases[] = {
        {"overwrite, then skip",
         {{ConflictChoice::Overwrite, {}}, {ConflictChoice::Skip, {}}},
         "new-f",
         "old-g",
         "<missing>",
         2,
         FileOpErr::None},
        {"overwrite all",
         {{ConflictChoice::OverwriteAll, {}}},
         "new-f",
         "new-g",
         "<missing>",
         1,
         FileOpErr::None},
        {"skip all",
         {{ConflictChoice::SkipAll, {}}},
         "old-f",
         "old-g",
         "<missing>",
         1,
         FileOpErr::None},
        {"rename",
         {{ConflictChoice::Rename, "f2.txt"}, {ConflictChoice::Skip, {}}},
         "old-f",
         "old-g",
         "new-f",
         2,
         FileOpErr::None},
        {"a new name that leaves the folder is a skip",
         {{ConflictChoice::Rename, "../f2.txt"}},
         "old-f",
         "old-g",
         "<missing>",
         2,
         FileOpErr::None},
        {"cancel",
         {{ConflictChoice::Cancel, {}}},
         "old-f",
         "old-g",
         "<missing>",
         1,
         FileOpErr::Cancelled},
    };
    // Each case gets a fresh Tree, so earlier answers leave nothing behind.
    for (const auto& c : cases) {
        Tree tree;
        tree.Write("src/f.txt", "new-f");
        tree.Write("src/g.txt", "new-g");
        tree.Write("dst/f.txt", "old-f");
        tree.Write("dst/g.txt", "old-g");
        // With "f (2).txt" already taken, the free name offered next to f.txt must be "f (3).txt".
        tree.Write("dst/f (2).txt", "taken");
        ::utimensat(AT_FDCWD, tree.P("dst/f.txt").constData(), times, 0);
        ScriptedFileOpAsk ask;
        // The answers are queued and handed out in the order the conflicts are asked.
        for (const ConflictAnswer& a : c.answers) ask.AnswerConflict(a.choice, a.newName);
        auto op = MakeOp(FileOp::Copy, tree.P("src"), {"f.txt", "g.txt"}, tree.P("dst"));
        // The result is true only when the case ends without an error.
        EXPECT_EQ(FileOp_DoWork(*op, nullptr, &ask), c.error == FileOpErr::None) << c.what;
        EXPECT_EQ(op->errorKind, c.error) << c.what;
        EXPECT_EQ(tree.Read("dst/f.txt"), c.f) << c.what;
        EXPECT_EQ(tree.Read("dst/g.txt"), c.g) << c.what;
        EXPECT_EQ(tree.Read("dst/f2.txt"), c.f2) << c.what;
        // "../f2.txt" would reach the parent of dst; nothing may appear there.
        EXPECT_FALSE(tree.Exists("f2.txt")) << c.what;
        EXPECT_FALSE(HasTempNames(tree.Snapshot())) << c.what;
        ASSERT_EQ(ask.conflicts.size(), c.asked) << c.what;
        // The test expects f.txt, the first selected name, to be asked about first.
        const FileOpConflict& first = ask.conflicts[0];
        EXPECT_EQ(first.source, tree.P("src/f.txt"));
        EXPECT_EQ(first.target, tree.P("dst/f.txt"));
        // sourceFacts.size is 5, the length of "new-f".
        EXPECT_EQ(first.sourceFacts.size, 5u);
        EXPECT_EQ(first.targetFacts.mtime.tv_sec, 1600000000);
        EXPECT_EQ(first.targetFacts.mtime.tv_nsec, 5);
        EXPECT_EQ(first.freeName, "f (3).txt");
        EXPECT_EQ(tree.Read("dst/f (2).txt"), "taken");
    }
}

TEST_F(FileOpTest, TheOfferedFreeNameKeepsTheExtension) {
    // Only makes folder d; none of the names below exist in it.
    t.Write("d/x", "");
    const struct {
        const char* name;
        bool folder;
        const char* offered;
    } cases[] = {
        {"report.txt", false, "report (2).txt"},
        {".profile", false, ".profile (2)"},
        {"noext", false, "noext (2)"},
        {"my.photos", true, "my.photos (2)"},
    };
    // A file keeps its extension after the number. A leading-dot name such as ".profile" counts as
    // having no extension, and a folder's dot stays part of its name.
    for (const auto& c : cases)
        EXPECT_EQ(fileop::FreeNameBeside(t.P("d/") + c.name, c.folder), c.offered) << c.name;
    // 253 bytes plus " (2)" is 257, beyond the usual 255-byte name limit, so the expected result
    // is an empty name, meaning none is offered.
    EXPECT_EQ(fileop::FreeNameBeside(t.P("d/") + QByteArray(253, 'n'), false), QByteArray());
}

TEST_F(FileOpTest, FoldersMergeAndReplaceOnlyWhatTheyMay) {
    t.Write("src/d/x", "new-x");
    t.Write("src/d/y", "y");
    t.Write("dst/d/x", "old-x");
    t.Write("dst/d/z", "z");
    t.Write("src/e", "a file");
    t.Write("dst/e/keep", "kept");
    t.Write("src/k/inner", "inner");
    t.Write("dst/k", "a file in the way");

    ScriptedFileOpAsk ask;
    ask.AnswerConflict(ConflictChoice::Skip);       // d/x
    ask.AnswerConflict(ConflictChoice::Overwrite);  // e: a file onto a folder
    ask.AnswerConflict(ConflictChoice::Overwrite);  // k: a folder onto a file
    auto op = MakeOp(FileOp::Copy, t.P("src"), {"d", "e", "k"}, t.P("dst"));
    // The operation reports failure because one item failed, not because of a cancel.
    EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_EQ(op->errorKind, FileOpErr::ItemsFailed);
    EXPECT_EQ(ask.conflicts.size(), 3u);
    // Merge: y is added beside the old x and z, and the skipped x keeps its old content.
    EXPECT_EQ(t.Names("dst/d"), (std::vector<QByteArray>{"x", "y", "z"}));
    EXPECT_EQ(t.Read("dst/d/x"), "old-x");
    ASSERT_EQ(ask.failures.size(), 1u);
    // A file cannot overwrite a folder: that item fails with EISDIR at the target path, and the
    // folder's content stays.
    EXPECT_EQ(ask.failures[0].path, t.P("dst/e"));
    EXPECT_EQ(ask.failures[0].error, EISDIR);
    EXPECT_EQ(t.Read("dst/e/keep"), "kept");
    // A folder may replace a file; the file named k is gone and the folder's content is in its
    // place.
    EXPECT_EQ(t.Read("dst/k/inner"), "inner");
    EXPECT_FALSE(HasTempNames(t.Snapshot("dst")));
}

// A full disk (injected where the writer writes) or a cancel: the target folder holds
// no partial file, an existing file about to be replaced stays whole, the source stays.
TEST_F(FileOpTest, FullDiskAndCancelLeaveNothingHalfMade) {
    // 20 MiB, so the write hook sees several pieces of big.bin and can strike after the first one.
    const QByteArray big = RandomBytes(20 << 20, 2);
    // What is in the way, to be replaced: nothing, dst/folder/big.bin, or a file
    // dst/folder (a folder replaces a file only once it is complete).
    enum InTheWay { None, File, FileForFolder };
    const struct {
        const char* what;
        FileOp kind;
        bool cancel;  // else: no space left
        InTheWay existing;
    } cases[] = {
        {"copy, full", FileOp::Copy, false, None},
        {"copy replacing, full", FileOp::Copy, false, File},
        {"copy, cancelled", FileOp::Copy, true, None},
        {"copy replacing, cancelled", FileOp::Copy, true, File},
        {"folder replacing a file, full", FileOp::Copy, false, FileForFolder},
        {"folder replacing a file, cancelled", FileOp::Copy, true, FileForFolder},
        {"move between file systems, full", FileOp::Move, false, None},
        {"move between file systems, cancelled", FileOp::Move, true, None},
    };
    for (const auto& c : cases) {
        Tree tree;
        tree.Write("src/folder/big.bin", big);
        tree.Write("src/small.txt", "small");
        tree.Write("dst/keep.txt", "keep");
        // The old file that must stay whole if replacing it fails.
        if (c.existing == File) tree.Write("dst/folder/big.bin", "the old one");
        // A file where the folder goes, which must survive when the folder's copy stops part way.
        if (c.existing == FileForFolder) tree.Write("dst/folder", "a file in the way");
        const auto srcBefore = tree.Snapshot("src");
        const auto dstBefore = tree.Snapshot("dst");

        auto op = MakeOp(c.kind, tree.P("src"), {"folder", "small.txt"}, tree.P("dst"));
        // Reflinks are off so the data passes the hook; crossDevice makes the two move cases copy
        // and then remove.
        auto hooks = std::make_shared<Hooks>();
        hooks->clone = false;
        hooks->crossDevice = true;
        quint64 written = 0;
        // Strikes only on big.bin and only past offset 0, so part of the file is written when the
        // error or cancel comes.
        hooks->beforeWrite = [&](const QByteArray& target, quint64 offset, quint64 count) {
            if (target != tree.P("dst/folder/big.bin") || offset == 0) return 0;
            // Some of it is written by now.
            written = offset;
            (void)count;
            // ENOSPC fakes a full disk; the failure is then answered with Cancel below, so both
            // kinds of case end as Cancelled.
            if (!c.cancel) return ENOSPC;
            // The cancel flag is set from inside the writer's hook, in the middle of that file.
            op->cancel = true;
            return 0;
        };
        // Any source removal fails the test: neither move case may give up a source.
        hooks->removingSource = [&](const QByteArray& path) {
            ADD_FAILURE() << c.what << ": removed " << path.constData();
        };
        op->hooks = hooks;
        ScriptedFileOpAsk ask;
        // One Overwrite for the one conflict, at dst/folder or at dst/folder/big.bin.
        if (c.existing != None) ask.AnswerConflict(ConflictChoice::Overwrite);
        ask.AnswerFailure(FailureChoice::Cancel);

        EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask)) << c.what;
        EXPECT_GT(written, 0u) << c.what;
        EXPECT_EQ(op->errorKind, FileOpErr::Cancelled) << c.what;
        if (!c.cancel) {
            ASSERT_EQ(ask.failures.size(), 1u) << c.what;
            EXPECT_EQ(ask.failures[0].error, ENOSPC);
            EXPECT_EQ(ask.failures[0].path, tree.P("dst/folder/big.bin"));
        }
        EXPECT_EQ(tree.Snapshot("src"), srcBefore) << c.what;
        // dst must match its first snapshot exactly; small.txt, after folder in the selection, is
        // never copied, and a folder made for the copy is gone too.
        EXPECT_EQ(tree.Snapshot("dst"), dstBefore) << c.what;  // not even the folder stays
    }
}

// Holds its callers until `count` of them are inside at once, so that a test knows the
// copy's threads really overlap. The long time-out only turns a fault into a failure
// instead of a hang.
class Meeting {
public:
    // count is how many callers must be inside at the same time before any of them goes on.
    explicit Meeting(int count) : m_count(count) {}
    // Each caller raises m_inside, records the peak and wakes the others, then waits until the
    // peak reaches m_count. The peak never drops, so once the meeting has happened, later callers
    // return true at once. With count 2, the first caller waits at peak 1; the second raises it to
    // 2, wakes the first, and both return true. Only the time-out returns false.
    bool Arrive() {
        std::unique_lock lock(m_mutex);
        m_peak = std::max(m_peak, ++m_inside);
        m_changed.notify_all();
        const bool met =
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_peak >= m_count; });
        // Lowered after the wait, so m_inside counts the callers waiting at this moment.
        --m_inside;
        return met;
    }

private:
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // m_peak keeps the highest count ever reached, which is what the wait checks.
    int m_inside = 0, m_peak = 0;
};

// Hooks that make a copy hand files to three helper threads, without reflinks so that
// every piece passes beforeWrite.
std::shared_ptr<Hooks> CrewHooks() {
    // Three workers, and no reflinks.
    auto hooks = std::make_shared<Hooks>();
    hooks->clone = false;
    hooks->workers = 3;
    return hooks;
}

// Everything under dst is a whole copy of its source, under its real name.
void ExpectOnlyWholeCopies(const Tree& tree, const char* what) {
    // Missing entries are allowed, which suits a cancelled copy; what is in dst must match its
    // source by kind and content hash under the same relative path.
    const auto source = tree.Snapshot("src");
    const auto copied = tree.Snapshot("dst");
    EXPECT_FALSE(HasTempNames(copied)) << what;
    for (const auto& [path, kind] : copied) {
        ASSERT_TRUE(source.count(path)) << what << ": " << path.constData();
        EXPECT_EQ(kind, source.at(path)) << what << ": " << path.constData();
    }
}

// Files of new folders are copied by several threads; a cancel that reaches them while
// each holds a file half written leaves only complete files under real names.
TEST_F(FileOpTest, CancelWhileSeveralThreadsCopyLeavesNoPartialFile) {
    // Larger than one piece of the copy, so that the cancel comes with data written.
    const QByteArray big = RandomBytes(9 << 20, 10);
    // Four 9 MiB files, so each is written in several pieces.
    for (const char* f : {"a.bin", "b.bin", "c.bin", "x.bin"})
        t.Write(QByteArray("src/tree/d/") + f, big);
    // Twenty small files give the workers more to do than the four big ones.
    for (int i = 0; i < 20; ++i) t.Write("src/tree/d/small" + QByteArray::number(i), "small");
    t.Mkdir("dst");

    auto op = MakeOp(FileOp::Copy, t.P("src"), {"tree"}, t.P("dst"));
    auto hooks = CrewHooks();
    Meeting twoHalfWritten(2);
    std::atomic<bool> met{false};
    // The first piece passes, so a file is part written when its thread reaches the meeting; two
    // threads must meet there with half-written files.
    hooks->beforeWrite = [&](const QByteArray&, quint64 offset, quint64) {
        if (offset == 0) return 0;
        if (twoHalfWritten.Arrive()) met = true;
        // Every later call sets cancel as well, including those that come after the meeting.
        op->cancel = true;
        return 0;
    };
    op->hooks = hooks;
    ScriptedFileOpAsk ask;

    EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_TRUE(met.load()) << "two files were never half written at the same time";
    EXPECT_EQ(op->errorKind, FileOpErr::Cancelled);
    // A cancel is not a failure and asks nothing.
    EXPECT_TRUE(ask.failures.empty());
    ExpectOnlyWholeCopies(t, "cancelled");
    int bigCopied = 0;
    for (const char* f : {"a.bin", "b.bin", "c.bin", "x.bin"})
        bigCopied += t.Exists(QByteArray("dst/tree/d/") + f);
    EXPECT_LE(bigCopied, 2);  // at least the two that met were cut short
}

// Two threads fail at the same moment: each failure is asked about in turn on the
// operation's thread, and the answer to one does not swallow the other.
TEST_F(FileOpTest, FailuresOfTwoThreadsAtOnceAreEachAsked) {
    const struct {
        const char* what;
        std::vector<FailureChoice> answers;
        std::size_t asked;  // questions
        bool firstCopied;   // the item of the first question is there in the end
        FileOpErr end;
        quint64 failed;
    } cases[] = {
        {"skip both", {}, 2, false, FileOpErr::ItemsFailed, 2},
        {"retry the first", {FailureChoice::Retry}, 2, true, FileOpErr::ItemsFailed, 1},
        {"cancel at the first", {FailureChoice::Cancel}, 1, false, FileOpErr::Cancelled, 1},
    };
    for (const auto& c : cases) {
        Tree tree;
        // Six 4 KiB files, each seeded from the first character of its name.
        for (const char* f : {"a", "b", "c", "d", "e", "f"})
            tree.Write(QByteArray("src/tree/") + f + ".txt", RandomBytes(4096, unsigned(*f)));
        tree.Mkdir("dst");
        auto op = MakeOp(FileOp::Copy, tree.P("src"), {"tree"}, tree.P("dst"));
        auto hooks = CrewHooks();
        Meeting bothFailing(2);
        std::mutex mutex;
        // The hook runs on several worker threads at once, so the set of targets that already
        // failed is shared under the mutex.
        std::set<QByteArray> failedOnce;
        std::atomic<bool> met{false};
        hooks->beforeWrite = [&](const QByteArray& target, quint64, quint64) {
            // Only b.txt and e.txt fail.
            if (!target.endsWith("/b.txt") && !target.endsWith("/e.txt")) return 0;
            {
                std::lock_guard lock(mutex);
                if (!failedOnce.insert(target).second) return 0;  // a retry goes through
            }
            // Both failing threads wait here for each other, so the two failures are in flight at
            // the same time.
            if (bothFailing.Arrive()) met = true;
            return EIO;
        };
        op->hooks = hooks;
        ScriptedFileOpAsk ask;
        // The answers go to the failure questions in the order they are asked; "skip both" scripts
        // none.
        for (const FailureChoice a : c.answers) ask.AnswerFailure(a);

        EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask)) << c.what;
        EXPECT_TRUE(met.load()) << c.what << ": the two never failed at the same time";
        EXPECT_EQ(op->errorKind, c.end) << c.what;
        EXPECT_EQ(op->counts.failed, c.failed) << c.what;
        ASSERT_EQ(ask.failures.size(), c.asked) << c.what;
        std::set<QByteArray> asked;
        for (const FileOpFailure& f : ask.failures) {
            EXPECT_EQ(f.error, EIO) << c.what;
            EXPECT_EQ(f.step, FileOpStep::Write) << c.what;
            asked.insert(f.path);
        }
        // With two questions, each failing file is asked about once, in either order.
        if (c.asked == 2) {
            EXPECT_EQ(asked, (std::set<QByteArray>{tree.P("dst/tree/b.txt"), tree.P("dst/tree/e.txt")}))
                << c.what;
        }
        // Cuts root + "/dst/" from the front, giving "tree/b.txt" or "tree/e.txt".
        const QByteArray first = ask.failures[0].path.mid(tree.P("dst/").size());
        EXPECT_EQ(tree.Exists("dst/" + first), c.firstCopied) << c.what;
        ExpectOnlyWholeCopies(tree, c.what);
        if (c.end != FileOpErr::Cancelled) {
            // The four files without injected errors must all be copied unless the operation was
            // cancelled.
            for (const char* f : {"a", "c", "d", "f"})
                EXPECT_TRUE(tree.Exists(QByteArray("dst/tree/") + f + ".txt")) << c.what << f;
        }
    }
}

// The real thing where the machine allows it: a small tmpfs in a mount namespace of a
// child process (so nothing is mounted for anyone else).
TEST_F(FileOpTest, RealSmallFileSystem) {
    // 8 MiB, twice the 4 MiB tmpfs that the child mounts on dst.
    t.Write("src/big.bin", RandomBytes(8 << 20, 3));
    t.Write("src/small.txt", "small");
    t.Write("src/m.txt", "moved across");
    t.Write("holder/file", "goes");
    // The mount point inside holder, for the delete that must not cross into another file system.
    t.Mkdir("holder/mnt");
    t.Mkdir("dst");
    // The child does the mounting and all the operations; its mounts live in its own namespace and
    // go away when it exits.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making "/" recursively private keeps the child's mounts from reaching the parent's
        // namespace. Exit code 77 tells the parent to skip the test.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", t.P("dst").constData(), "tmpfs", 0, "size=4m") != 0 ||
            ::mount("tmpfs", t.P("holder/mnt").constData(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        {
            // A file on the 1 MiB tmpfs that the delete must leave alone; fd is not checked.
            const int fd = ::open(t.P("holder/mnt/other-fs").constData(), O_WRONLY | O_CREAT, 0644);
            ::close(fd);
        }
        // Only big.bin fails, with ENOSPC; dst then holds small.txt alone, with no partial
        // big.bin.
        auto copy = MakeOp(FileOp::Copy, t.P("src"), {"big.bin", "small.txt"}, t.P("dst"));
        ScriptedFileOpAsk ask;
        // Exit codes 10 to 15 name the step that went wrong; the parent reports them.
        if (FileOp_DoWork(*copy, nullptr, &ask)) ::_exit(10);
        if (ask.failures.size() != 1 || ask.failures[0].error != ENOSPC) ::_exit(11);
        if (t.Names("dst") != std::vector<QByteArray>{"small.txt"}) ::_exit(12);

        // A real cross-file-system move, from the temporary folder's file system to the tmpfs.
        auto move = MakeOp(FileOp::Move, t.P("src"), {"m.txt"}, t.P("dst"));
        if (!FileOp_DoWork(*move) || t.Read("dst/m.txt") != "moved across") ::_exit(13);

        // Deletes holder from the root folder with no confirmation. The one skip must be for the
        // other file system, while holder/file is removed.
        auto del = MakeOp(FileOp::Delete, t.P(""), {"holder"});
        del->flags = FOF_NOCONFIRMATION;
        Recorder progress;
        FileOp_DoWork(*del, &progress);
        if (progress.skipped.size() != 1 ||
            progress.skipped[0].second != FileOpSkip::OtherFileSystem)
            ::_exit(14);
        if (!t.Exists("holder/mnt/other-fs") || t.Exists("holder/file")) ::_exit(15);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed in the child";
    // src is not a mount in the child's namespace, so the parent sees the source of the move
    // removed and big.bin still there.
    EXPECT_TRUE(t.Exists("src/big.bin"));
    EXPECT_FALSE(t.Exists("src/m.txt"));
}

// --- move ----------------------------------------------------------------------------

TEST_F(FileOpTest, MoveOnOneFileSystemRenames) {
    t.Write("src/f.txt", "new");
    t.Write("src/d/inner", "inner");
    t.Write("dst/f.txt", "old");
    // The inodes are recorded so the test can tell a rename from a copy after the move.
    const ino_t fileIno = t.Stat("src/f.txt").st_ino, dirIno = t.Stat("src/d").st_ino;
    ScriptedFileOpAsk ask;
    ask.AnswerConflict(ConflictChoice::Overwrite);
    auto op = MakeOp(FileOp::Move, t.P("src"), {"f.txt", "d"}, t.P("dst"));
    EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_EQ(t.Names("src"), std::vector<QByteArray>{});
    // The same inode under the new name: moved by renaming, not copied.
    EXPECT_EQ(t.Stat("dst/f.txt").st_ino, fileIno);
    EXPECT_EQ(t.Stat("dst/d").st_ino, dirIno);
    EXPECT_EQ(t.Read("dst/f.txt"), "new");
    // Both items count as done, the overwritten f.txt included.
    EXPECT_EQ(op->counts.done, 2u);
}

TEST_F(FileOpTest, MoveBetweenFileSystemsRemovesEachSourceOnlyAfterItsCopy) {
    t.Write("src/tree/a.txt", "alpha");
    t.Write("src/tree/sub/b.bin", RandomBytes(1 << 20, 4));
    t.Write("src/tree/sub/fails.bin", RandomBytes(1 << 20, 5));
    ASSERT_EQ(::symlink("a.txt", t.P("src/tree/link").constData()), 0);
    ASSERT_EQ(::mkfifo(t.P("src/tree/pipe").constData(), 0644), 0);
    t.Write("src/c.txt", "c");
    t.Mkdir("dst");
    // The expected content for each removed source is looked up here.
    const auto srcBefore = t.Snapshot("src");

    auto op = MakeOp(FileOp::Move, t.P("src"), {"tree", "c.txt"}, t.P("dst"));
    auto hooks = std::make_shared<Hooks>();
    hooks->crossDevice = true;
    hooks->clone = false;
    // Every write to fails.bin fails with EIO.
    hooks->beforeWrite = [&](const QByteArray& target, quint64, quint64) {
        return target.endsWith("fails.bin") ? EIO : 0;
    };
    std::vector<QByteArray> removed;
    // Called before each source removal; the copy must already be complete under its real name.
    hooks->removingSource = [&](const QByteArray& path) {
        const QByteArray rel = path.mid(t.P("src/").size());
        // Its copy is complete under its own name by now.
        EXPECT_EQ(t.Snapshot("dst")[rel], srcBefore.at(rel)) << rel.constData();
        EXPECT_FALSE(HasTempNames(t.Snapshot("dst")));
        removed.push_back(rel);
    };
    op->hooks = hooks;
    EXPECT_FALSE(FileOp_DoWork(*op));
    EXPECT_EQ(op->errorKind, FileOpErr::ItemsFailed);
    EXPECT_EQ(op->counts.failed, 1u);

    // The test does not fix the removal order, so it sorts.
    std::sort(removed.begin(), removed.end());
    // The folders tree and tree/sub are not removed, since they still hold the pipe and fails.bin.
    EXPECT_EQ(removed,
              (std::vector<QByteArray>{"c.txt", "tree/a.txt", "tree/link", "tree/sub/b.bin"}));
    // What failed or cannot be copied stays, with the folders that hold it.
    EXPECT_EQ(t.Snapshot("src"), (std::map<QByteArray, QByteArray>{
                                     {"tree", "dir"},
                                     {"tree/pipe", "special"},
                                     {"tree/sub", "dir"},
                                     {"tree/sub/fails.bin", srcBefore.at("tree/sub/fails.bin")}}));
    // The failed copy leaves no file, temporary or partial, in dst.
    EXPECT_FALSE(t.Exists("dst/tree/sub/fails.bin"));
    EXPECT_EQ(t.Read("dst/tree/a.txt"), "alpha");
}

TEST_F(FileOpTest, MoveKeepsASourceThatChangedAfterItsCopy) {
    t.Write("src/a.txt", "a");
    t.Write("src/b.txt", "b");
    t.Mkdir("dst");
    auto op = MakeOp(FileOp::Move, t.P("src"), {"a.txt", "b.txt"}, t.P("dst"));
    auto hooks = std::make_shared<Hooks>();
    hooks->crossDevice = true;
    hooks->clone = false;
    // When b.txt's copy is written, a.txt has already been copied, so a.txt's source now differs
    // from its copy and must be kept.
    hooks->beforeWrite = [&](const QByteArray& target, quint64, quint64) {
        if (target.endsWith("b.txt")) t.Write("src/a.txt", "a, written to after its copy");
        return 0;
    };
    op->hooks = hooks;
    Recorder progress;
    // Only the files and the skip report are checked, not the result.
    FileOp_DoWork(*op, &progress);
    EXPECT_EQ(t.Read("src/a.txt"), "a, written to after its copy");
    EXPECT_EQ(t.Read("dst/a.txt"), "a");
    // b.txt did not change after its copy and is removed.
    EXPECT_FALSE(t.Exists("src/b.txt"));
    ASSERT_EQ(progress.skipped.size(), 1u);
    EXPECT_EQ(progress.skipped[0].first, t.P("src/a.txt"));
    EXPECT_EQ(progress.skipped[0].second, FileOpSkip::Changed);
}

// --- rename --------------------------------------------------------------------------

TEST_F(FileOpTest, RenameNumbersAndUndoGoesBackNewestFirst) {
    for (const char* n : {"img1.jpg", "img2.jpg", "img3.jpg", "other.txt"})
        t.Write(QByteArray("src/") + n, n);
    RenameLog log;
    // The log is tied to the folder whose renames it records.
    log.Start(t.P("src"));
    auto op = MakeOp(FileOp::Rename, t.P("src"), {"img1.jpg", "img2.jpg", "img3.jpg", "other.txt"});
    // Only names matching *.jpg are renamed; other.txt stays.
    op->fromMask = "*.jpg";
    // Three '#' give a number padded to three digits; starting at 7, the three images become 007,
    // 008 and 009.
    op->nameMask = "photo_###.jpg";
    op->nextNumber = 7;
    // Each rename reports old and new name, which the log keeps for undo.
    op->onRenamed = [&](const QByteArray& o, const QByteArray& n) { log.Add(o, n); };
    EXPECT_TRUE(FileOp_DoWork(*op));
    // nextNumber is left one past the last number used: 7 + 3 = 10.
    EXPECT_EQ(op->nextNumber, 10);
    EXPECT_EQ(t.Names("src"), (std::vector<QByteArray>{"other.txt", "photo_007.jpg",
                                                       "photo_008.jpg", "photo_009.jpg"}));
    EXPECT_EQ(t.Read("src/photo_008.jpg"), "img2.jpg");
    // Only the three renamed items are logged.
    ASSERT_EQ(log.Pairs().size(), 3u);

    const RenameLog::UndoResult undo = log.Undo();
    EXPECT_EQ(undo.undone, 3);
    EXPECT_TRUE(undo.kept.empty());
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_EQ(t.Names("src"),
              (std::vector<QByteArray>{"img1.jpg", "img2.jpg", "img3.jpg", "other.txt"}));
    EXPECT_EQ(t.Read("src/img3.jpg"), "img3.jpg");
}

TEST_F(FileOpTest, RenameChainsAndSwapsLoseNothing) {
    const struct {
        const char* what;
        // Names in selection order; start is the first number for "#.txt".
        std::vector<QByteArray> names;  // panel order
        int start;
        std::map<QByteArray, QByteArray> after;  // name -> content
    } cases[] = {
        {"chain", {"1.txt", "2.txt"}, 2, {{"2.txt", "was 1.txt"}, {"3.txt", "was 2.txt"}}},
        {"swap", {"2.txt", "1.txt"}, 1, {{"1.txt", "was 2.txt"}, {"2.txt", "was 1.txt"}}},
        {"rotate",
         {"1.txt", "2.txt", "3.txt"},
         2,
         {{"2.txt", "was 1.txt"}, {"3.txt", "was 2.txt"}, {"4.txt", "was 3.txt"}}},
        {"cycle of three",
         {"3.txt", "1.txt", "2.txt"},
         1,
         {{"1.txt", "was 3.txt"}, {"2.txt", "was 1.txt"}, {"3.txt", "was 2.txt"}}},
    };
    for (const auto& c : cases) {
        Tree tree;
        for (const QByteArray& n : c.names) tree.Write("d/" + n, "was " + n);
        const auto before = tree.Snapshot("d");
        RenameLog log;
        log.Start(tree.P("d"));
        auto op = MakeOp(FileOp::Rename, tree.P("d"), c.names);
        // In "chain", start 2 turns 1.txt into 2.txt while 2.txt still exists, and 2.txt into
        // 3.txt; renaming one by one in order would collide.
        op->nameMask = "#.txt";
        op->nextNumber = c.start;
        op->onRenamed = [&](const QByteArray& o, const QByteArray& n) { log.Add(o, n); };
        EXPECT_TRUE(FileOp_DoWork(*op)) << c.what;
        std::map<QByteArray, QByteArray> after;
        for (const QByteArray& n : tree.Names("d")) after[n] = tree.Read("d/" + n);
        EXPECT_EQ(after, c.after) << c.what;
        // Undo must reverse every rename, giving the snapshot from before.
        EXPECT_EQ(log.Undo().undone, int(c.names.size())) << c.what;
        EXPECT_EQ(tree.Snapshot("d"), before) << c.what;
    }
}

TEST_F(FileOpTest, RenameNeverReplacesWithoutAskingAndNeverLeavesTheFolder) {
    t.Write("d/a.txt", "a");
    t.Write("d/b.txt", "b");
    t.Write("d/c.txt", "c");
    // Every refused case below must leave the whole tree unchanged.
    const auto before = t.Snapshot();

    // Masks that would make a path or nothing are refused as a whole.
    for (const auto& [from, to] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"*.*", "../*.*"}, {"*.*", "sub/*"}, {"../*", "*"}, {"*.*", QByteArray("a\0b", 3)}}) {
        // A refused mask pair fails the operation as a whole with BadName, before any rename.
        auto op = MakeOp(FileOp::Rename, t.P("d"), {"a.txt"});
        op->fromMask = from;
        op->nameMask = to;
        EXPECT_FALSE(FileOp_DoWork(*op)) << to.constData();
        EXPECT_EQ(op->errorKind, FileOpErr::BadName);
        EXPECT_EQ(t.Snapshot(), before);
    }

    // An empty result, and two items onto one name: failures of those items.
    auto empty = MakeOp(FileOp::Rename, t.P("d"), {"a.txt", "b.txt"});
    empty->starForStar = true;
    empty->fromMask = "a.txt";  // nothing captured for the '*'
    empty->nameMask = "*";
    ScriptedFileOpAsk ask;
    // a.txt would get an empty name and fails with EINVAL; b.txt does not match "a.txt" and is
    // left out.
    EXPECT_FALSE(FileOp_DoWork(*empty, nullptr, &ask));
    ASSERT_EQ(ask.failures.size(), 1u);
    EXPECT_EQ(ask.failures[0].error, EINVAL);
    EXPECT_EQ(t.Snapshot(), before);

    // Both names map to same.txt: a.txt takes it first, and b.txt fails with EEXIST.
    auto same = MakeOp(FileOp::Rename, t.P("d"), {"a.txt", "b.txt"});
    same->nameMask = "same.txt";
    ScriptedFileOpAsk ask2;
    EXPECT_FALSE(FileOp_DoWork(*same, nullptr, &ask2));
    ASSERT_EQ(ask2.failures.size(), 1u);
    EXPECT_EQ(ask2.failures[0].path, t.P("d/b.txt"));
    EXPECT_EQ(ask2.failures[0].error, EEXIST);
    EXPECT_EQ(t.Read("d/same.txt"), "a");
    EXPECT_EQ(t.Read("d/b.txt"), "b");

    // Onto an item outside the selection: asked; Skip keeps both.
    auto onto = MakeOp(FileOp::Rename, t.P("d"), {"b.txt"});
    onto->nameMask = "c.txt";
    ScriptedFileOpAsk ask3;
    // The operation still succeeds, with the item counted as skipped.
    EXPECT_TRUE(FileOp_DoWork(*onto, nullptr, &ask3));
    EXPECT_EQ(ask3.conflicts.size(), 1u);
    EXPECT_EQ(t.Read("d/b.txt"), "b");
    EXPECT_EQ(t.Read("d/c.txt"), "c");
    EXPECT_EQ(onto->counts.skipped, 1u);
}

TEST_F(FileOpTest, UndoKeepsWhatTookAnOldNameMeanwhile) {
    t.Write("d/a.txt", "a");
    t.Write("d/b.txt", "b");
    RenameLog log;
    log.Start(t.P("d"));
    auto op = MakeOp(FileOp::Rename, t.P("d"), {"a.txt", "b.txt"});
    // a.txt becomes a.old and b.txt becomes b.old.
    op->nameMask = "*.old";
    op->onRenamed = [&](const QByteArray& o, const QByteArray& n) { log.Add(o, n); };
    ASSERT_TRUE(FileOp_DoWork(*op));
    // A new a.txt takes the old name before the undo.
    t.Write("d/a.txt", "a newcomer");

    const RenameLog::UndoResult undo = log.Undo();
    // b.old goes back to b.txt; a.old stays, is listed in kept and reported with EEXIST, and the
    // newcomer is left alone.
    EXPECT_EQ(undo.undone, 1);
    EXPECT_EQ(undo.kept, std::vector<QByteArray>{"a.old"});
    EXPECT_EQ(undo.error, EEXIST);
    EXPECT_EQ(t.Read("d/a.txt"), "a newcomer");
    EXPECT_EQ(t.Read("d/a.old"), "a");
    EXPECT_EQ(t.Read("d/b.txt"), "b");
}

TEST(FileOpErrorText, WholeOperationFailuresHaveTheirMessages) {
    const QString verb = QStringLiteral("copy"), path = QStringLiteral("/srv/x");
    const struct {
        FileOpErr kind;
        QString text;
    } cases[] = {
        {FileOpErr::NothingToDo, QStringLiteral("Nothing to do!")},
        {FileOpErr::SameFolder,
         QStringLiteral("Destination folder is the same as the source folder.")},
        {FileOpErr::SubFolder,
         QStringLiteral("Destination folder is a subfolder of the source folder.")},
        {FileOpErr::OutOfMemory, QStringLiteral("Out of memory!")},
        {FileOpErr::PolicyRoot, QStringLiteral("Cannot copy into the folder /srv/x.")},
        {FileOpErr::BadName, QStringLiteral("Cannot copy to \"/srv/x\": a name cannot be empty, "
                                            "\".\" or \"..\", or contain \"/\".")},
        // Reported item by item while the operation ran, or nothing to say.
        {FileOpErr::None, {}},
        {FileOpErr::Cancelled, {}},
        {FileOpErr::ItemsFailed, {}},
    };
    // The kind is printed as a number so a failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(FileOp_ErrorText(c.kind, verb, path), c.text) << int(c.kind);
}

// --- the job -------------------------------------------------------------------------

TEST_F(FileOpTest, JobReportsOnTheGuiThreadAndCancels) {
    t.Write("src/a.bin", RandomBytes(1 << 20, 6));
    t.Write("src/b.bin", RandomBytes(1 << 20, 7));
    t.Mkdir("dst");

    // The job takes ownership of the operation data.
    FileOpJob job(MakeOp(FileOp::Copy, t.P("src"), {"a.bin", "b.bin"}, t.P("dst")));
    QThread* gui = QThread::currentThread();
    int progressOnGui = 0, progressElsewhere = 0;
    // The receiver lives on this thread, so the connection is queued and the slot runs here;
    // progress counted elsewhere means an update ran on another thread.
    QObject receiver;  // as a progress window would be
    QObject::connect(&job, &FileOpJob::progress, &receiver, [&](const FileOpStatus&) {
        (QThread::currentThread() == gui ? progressOnGui : progressElsewhere)++;
    });
    QSignalSpy finished(&job, &FileOpJob::finished);
    job.Start();
    // wait runs an event loop for up to 60 s. finished carries the result as its first argument
    // and the error kind as its second.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    EXPECT_GT(progressOnGui, 0);
    EXPECT_EQ(progressElsewhere, 0);
    EXPECT_EQ(t.Names("dst"), (std::vector<QByteArray>{"a.bin", "b.bin"}));

    Tree tree;
    tree.Write("src/a.bin", RandomBytes(20 << 20, 8));
    tree.Mkdir("dst");
    auto data = MakeOp(FileOp::Copy, tree.P("src"), {"a.bin"}, tree.P("dst"));
    auto hooks = std::make_shared<Hooks>();
    hooks->clone = false;
    FileOpJob* cancelMe = nullptr;
    // Cancels through the job from the worker thread, as soon as a piece past the first is about
    // to be written.
    hooks->beforeWrite = [&](const QByteArray&, quint64 offset, quint64) {
        if (offset > 0) cancelMe->Cancel();
        return 0;
    };
    data->hooks = hooks;
    FileOpJob job2(std::move(data));
    // Set before Start, since the hook reads it on the worker thread.
    cancelMe = &job2;
    QSignalSpy finished2(&job2, &FileOpJob::finished);
    job2.Start();
    ASSERT_TRUE(finished2.wait(60000));
    EXPECT_EQ(finished2.at(0).at(0).toBool(), false);
    EXPECT_EQ(finished2.at(0).at(1).toInt(), int(FileOpErr::Cancelled));
    // A cancelled copy leaves nothing in dst, not even a temporary file.
    EXPECT_EQ(tree.Names("dst"), std::vector<QByteArray>{});
}

// --- asking from a worker ---------------------------------------------------------

using namespace std::chrono_literals;

// Waits without handling events, so that a posted question stays unanswered.
bool QuestionWaiting() {
    // Polls about every millisecond for up to about 10 s without handling events, so a question
    // posted to this thread stays unanswered.
    for (int i = 0; i < 10000 && AskGate::Waiting() == 0; ++i) QThread::msleep(1);
    // Exactly one question must be waiting.
    return AskGate::Waiting() == 1;
}

TEST(AskGate, QuestionsReachTheGuiThreadUntilTheGateCloses) {
    AskGate gate;
    QThread* gui = QThread::currentThread();
    std::atomic<int> shown{0};
    // Each call starts a thread that asks through the gate, with -1 as the answer when the
    // question cannot be shown. The function counts its runs and returns 1 only when it runs on
    // the GUI thread.
    const auto ask = [&] {
        return std::async(std::launch::async, [&] {
            return gate.Ask<int>([&] { return ++shown, QThread::currentThread() == gui ? 1 : 2; }, -1);
        });
    };

    auto answered = ask();
    // qWaitFor handles events, which lets the posted question run here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.wait_for(0s) == std::future_status::ready; }, 10000));
    EXPECT_EQ(answered.get(), 1);

    // Closed while a question waits: it answers at once, and its dialog never shows.
    auto waiting = ask();
    ASSERT_TRUE(QuestionWaiting());
    // Closing must answer the waiting question with the fallback.
    gate.Close();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), -1);
    // Once closed, nothing is posted at all.
    EXPECT_EQ(ask().get(), -1);
    // Handles anything still posted; the count staying at 1 shows the closed question's function
    // never ran.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    // A gate asked on the GUI thread after closing also gives the fallback without running
    // anything.
    EXPECT_EQ(gate.Ask<int>([] { return 1; }, -1), -1);  // on the GUI thread too
}

TEST(AskGate, AnInterruptAnswersOnlyItsThreadAndCloseAllEveryGate) {
    AskGate gate;
    std::atomic<int> shown{0};
    // A token that can answer the questions of the thread it is bound to.
    const auto interrupt = AskGate::NewInterrupt();
    auto mine = std::async(std::launch::async, [&] {
        // Binds the token to this thread for the scope's lifetime.
        const AskGate::Scope scope(interrupt);
        return gate.Ask<int>([&] { return ++shown; }, -1);
    });
    ASSERT_TRUE(QuestionWaiting());
    // Fire answers only the question of the thread bound to this token, with its fallback.
    AskGate::Fire(interrupt);
    ASSERT_EQ(mine.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(mine.get(), -1);

    // A thread with no scope is not touched by the fired token; its question runs and is answered
    // normally.
    auto other = std::async(std::launch::async, [&] { return gate.Ask<int>([&] { return ++shown; }, -1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.wait_for(0s) == std::future_status::ready; }, 10000));
    EXPECT_EQ(other.get(), 1);

    AskGate second;
    auto closing = std::async(std::launch::async, [&] { return second.Ask<int>([&] { return ++shown; }, -1); });
    ASSERT_TRUE(QuestionWaiting());
    // CloseAll closes every gate, the first one included, and answers the question waiting on the
    // second.
    AskGate::CloseAll();
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(closing.get(), -1);
    EXPECT_TRUE(gate.IsClosed());
    QCoreApplication::processEvents();
    // Only the unscoped thread's question ever ran.
    EXPECT_EQ(shown, 1);
}

// Answers conflicts through a gate, as the window's ask service does, and keeps what
// the worker got.
class GateAsk final : public FileOpAsk {
public:
    // Overwrite if the question reaches the GUI thread, Cancel if the gate answers without showing
    // it.
    ConflictAnswer Conflict(const FileOpConflict&) override {
        const ConflictAnswer a = gate.Ask<ConflictAnswer>(
            [this] { return ++shown, ConflictAnswer{ConflictChoice::Overwrite, {}}; },
            ConflictAnswer{ConflictChoice::Cancel, {}});
        // Kept for the test, which reads it from the GUI thread, so the member is atomic.
        got = a.choice;
        return a;
    }
    // Other questions are answered with Cancel; the test only produces a conflict.
    FailureChoice Failure(const FileOpFailure&) override { return FailureChoice::Cancel; }
    YesNoAll Question(const FileOpQuestion&) override { return YesNoAll::Cancel; }

    AskGate gate;
    std::atomic<int> shown{0};
    // Starts at Skip, which this class never returns, so the test can tell whether a conflict
    // answer arrived.
    std::atomic<ConflictChoice> got{ConflictChoice::Skip};
};

// Destroying a job while it asks returns at once (not after its wait for the worker) and
// the worker goes on with Cancel; the same when its ask service closes first.
TEST_F(FileOpTest, AJobGoingWhileItAsksEndsWithCancel) {
    for (const bool closeAsk : {false, true}) {
        SCOPED_TRACE(closeAsk ? "the ask service closes" : "the job goes");
        Tree tree;
        tree.Write("src/f.txt", "new");
        tree.Write("dst/f.txt", "old");
        GateAsk ask;
        auto job = std::make_unique<FileOpJob>(MakeOp(FileOp::Copy, tree.P("src"), {"f.txt"}, tree.P("dst")), &ask);
        // Five minutes is far longer than the test allows, so a quick reset shows that destruction
        // did not wait out the worker.
        job->SetLeaveAfter(std::chrono::minutes(5));
        QSignalSpy finished(job.get(), &FileOpJob::finished);
        job->Start();
        // The worker is now waiting on the f.txt conflict.
        ASSERT_TRUE(QuestionWaiting());
        if (closeAsk) {
            ask.gate.Close();
            ASSERT_TRUE(finished.wait(10000));
            // Closing the ask service alone ends the job as Cancelled.
            EXPECT_EQ(finished[0][1].toInt(), int(FileOpErr::Cancelled));
        }
        QElapsedTimer clock;
        clock.start();
        job.reset();
        EXPECT_LT(clock.elapsed(), 60000);  // far below the wait: nothing waited for the worker's end
        // The worker got Cancel as its conflict answer in both variants.
        EXPECT_EQ(ask.got.load(), ConflictChoice::Cancel);
        QCoreApplication::processEvents();
        // The question never ran, since nothing handled events while it waited.
        EXPECT_EQ(ask.shown, 0);
        EXPECT_EQ(tree.Read("dst/f.txt"), "old");
        // dst holds only the old file, with no temporary copy.
        EXPECT_EQ(tree.Names("dst"), std::vector<QByteArray>{"f.txt"});
    }
}

// A worker stuck in a system call is waited for a while, then left; when the call
// returns it cleans up after itself without the job.
TEST_F(FileOpTest, AJobStuckInACallIsLeftAndCleansUpLater) {
    Tree tree;
    tree.Write("src/a.bin", RandomBytes(1 << 20, 9));
    tree.Mkdir("dst");
    auto data = MakeOp(FileOp::Copy, tree.P("src"), {"a.bin"}, tree.P("dst"));
    auto hooks = std::make_shared<Hooks>();
    hooks->clone = false;
    // Shared with the hook by value, so it outlives the job that is destroyed below.
    auto hang = std::make_shared<HangingCall>();
    hooks->beforeWrite = [hang](const QByteArray&, quint64, quint64) {
        hang->Wait();
        return 0;
    };
    data->hooks = hooks;
    auto job = std::make_unique<FileOpJob>(std::move(data));
    // The job waits 50 ms for a worker that does not return, then leaves it.
    job->SetLeaveAfter(50ms);
    job->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hang->waiting == 1; }, 10000));
    // The only entry is the temporary file being written while the hook blocks.
    EXPECT_EQ(tree.Names("dst").size(), 1u);  // the temporary file being written
    // Returns after the short wait, leaving the worker blocked in the hook.
    job.reset();
    hang->Release();
    // Once released, the worker removes its temporary file on its own, without the job.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree.Names("dst").empty(); }, 10000));
}

}  // namespace

// Delete to the Trash, for good, and wipe, on real temporary folders.
#include "corelib/fileop/FileOp.h"

#include "corelib/Policies.h"
#include "corelib/Executor.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"
#include "corelib/fileop/TreeRemove.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/Trash.h"
#include "corelib/ns/VolumeSource.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

// One Policies object built once and shared by every op; FileOpData keeps only a pointer to it, so
// it has to outlive each FileOp_DoWork call, which a local would not.
const Policies& NoPolicies() {
    static const Policies none;
    return none;
}

// Each test runs in a fresh temporary folder that serves as home, with the data home at root/data,
// so the home trash resolves to root/data/Trash. The volume list starts empty and grows only
// through AddVolume.
class FileOpDeleteTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs. ctx->volumes shares the same
    // VolumeList as the volumes member, so volumes added later are seen through ctx.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        root = QFile::encodeName(m_tmp.path());
        ctx = std::make_shared<NsContext>();
        ctx->dirs.home = root;
        ctx->dirs.dataHome = root + "/data";
        ctx->uid = ::geteuid();
        volumes = std::make_shared<VolumeList>();
        ctx->volumes = volumes;
    }

    // Joins root and rel as given, with no normalising, so rel must be a plain relative path.
    QByteArray P(const QByteArray& rel) const { return root + '/' + rel; }
    // Creates each parent folder one level at a time and ignores mkdir failures such as EEXIST.
    // For example, "docs/dir/inner.txt" makes root/docs, then root/docs/dir, then writes the file.
    // WriteOnly truncates a file that is already there, which lets a test reuse a name with new
    // content.
    void Write(const QByteArray& rel, const QByteArray& content) {
        QByteArray sofar = root;
        const QList<QByteArray> parts = rel.split('/');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            ::mkdir((sofar += '/' + parts[i]).constData(), 0755);
        QFile f(QFile::decodeName(P(rel)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Returns "<missing>" when the file cannot be opened, so a vanished file fails the comparison
    // with a readable value instead of matching empty content.
    QByteArray Read(const QByteArray& rel) const {
        QFile f(QFile::decodeName(P(rel)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Uses lstat, so a symlink counts by itself and is never followed, even when it dangles.
    bool Exists(const QByteArray& rel) const {
        struct stat st;
        return ::lstat(P(rel).constData(), &st) == 0;
    }
    // A folder that cannot be opened gives the same empty list as an empty folder, so expecting {}
    // passes both when the folder was emptied and when it was removed. The sort makes results
    // independent of readdir order.
    std::vector<QByteArray> Names(const QByteArray& rel) const {
        std::vector<QByteArray> names;
        if (DIR* d = ::opendir(P(rel).constData())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.emplace_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Builds the request for one operation: names are relative to folder, and every op shares the
    // fixture's context and the empty policies.
    std::unique_ptr<FileOpData> Op(FileOp kind, const QByteArray& folder,
                                   std::vector<QByteArray> names, unsigned flags) {
        auto d = std::make_unique<FileOpData>();
        d->kind = kind;
        d->srcFolder = P(folder);
        d->names = std::move(names);
        d->flags = flags;
        d->nsContext = ctx;
        d->policies = &NoPolicies();
        return d;
    }
    // Folders enough that several threads share them out: top/fNN/sM/file-K. Returns
    // the number of items, top included.
    int MakeWideTree(const QByteArray& top, int folders, int subs, int files) {
        // Counts top once, then for each folder: the folder itself, its subs, and files in each
        // sub. With 12, 3, 8 that is 1 + 12*(1+3*9) = 337. Subfolders only come into being through
        // Write, so the count assumes files is at least 1.
        int items = 1;
        for (int f = 0; f < folders; ++f) {
            // Zero-padding to two digits (f00…f63) keeps names in numeric order when sorted.
            const QByteArray folder = top + "/f" + QByteArray::number(f).rightJustified(2, '0');
            for (int s = 0; s < subs; ++s)
                for (int k = 0; k < files; ++k)
                    Write(folder + "/s" + QByteArray::number(s) + "/file-" + QByteArray::number(k), "some bytes");
            items += 1 + subs * (1 + files);
        }
        return items;
    }
    // Reads the whole list, appends a drive mounted at the given folder, and stores the list back;
    // the fixture shares this list with ctx.
    void AddVolume(const QByteArray& rel) {
        Drive d;
        d.mountPoint = QFile::decodeName(P(rel));
        std::vector<Drive> all = volumes->Volumes();
        all.push_back(d);
        volumes->Set(all);
    }

    QByteArray root;
    std::shared_ptr<NsContext> ctx;
    std::shared_ptr<VolumeList> volumes;

private:
    QTemporaryDir m_tmp;
};

// Pretends that the home trash lives on another device, so that items must go to their
// volume's trash.
struct HomeElsewhere final : FileOpHooks {
    // Any path starting with this prefix is reported as lying on a fixed, different device. The
    // home trash under it then cannot share a device with the volume items.
    QByteArray dataHome;
    std::optional<dev_t> DeviceOf(const QByteArray& path) override {
        if (path.startsWith(dataHome)) return dev_t(0xfeed);
        return std::nullopt;
    }
};

// The second delete reuses a name already in the Trash, so it is stored as "a b%.2.txt"; both info
// records still point at the same original path.
TEST_F(FileOpDeleteTest, TrashRoundTrip) {
    Write("docs/a b%.txt", "first");
    Write("docs/dir/inner.txt", "inner");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto op = Op(FileOp::Delete, "docs", {"a b%.txt", "dir"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    ASSERT_TRUE(FileOp_DoWork(*op));
    Write("docs/a b%.txt", "second");
    auto again = Op(FileOp::Delete, "docs", {"a b%.txt"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    ASSERT_TRUE(FileOp_DoWork(*again));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // Both deletes together emptied docs.
    EXPECT_EQ(Names("docs"), std::vector<QByteArray>{});

    const std::vector<TrashDir> usable = UsableTrashDirs(*ctx);
    ASSERT_FALSE(usable.empty());
    EXPECT_EQ(usable[0].path, P("data/Trash"));
    EXPECT_EQ(Read("data/Trash/files/a b%.txt"), "first");
    EXPECT_EQ(Read("data/Trash/files/a b%.2.txt"), "second");
    EXPECT_EQ(Read("data/Trash/files/dir/inner.txt"), "inner");
    // In the info file, the original path is percent-encoded: the space becomes %20 and the %
    // becomes %25. The listing at 155 returns it decoded.
    const QByteArray pathLine = "\nPath=" + P("docs/a%20b%25.txt") + "\n";
    EXPECT_TRUE(Read("data/Trash/info/a b%.txt.trashinfo").contains(pathLine));

    std::map<QByteArray, QByteArray> origins;
    for (const TrashEntry& e : ListTrashDir(usable[0])) {
        ASSERT_TRUE(e.info.has_value()) << e.name.constData();
        origins[e.name] = e.info->path;
        // before is floored to a whole second, so a deletion date stored without milliseconds
        // still does not compare as earlier.
        EXPECT_GE(e.info->deletionDate, before.addMSecs(-before.time().msec()));
        EXPECT_LE(e.info->deletionDate, after);
    }
    EXPECT_EQ(origins, (std::map<QByteArray, QByteArray>{{"a b%.txt", P("docs/a b%.txt")},
                                                         {"a b%.2.txt", P("docs/a b%.txt")},
                                                         {"dir", P("docs/dir")}}));
}

// vol has no shared .Trash, so the op makes its own .Trash-uid, which must be mode 0700. vol2 has
// a sticky, world-writable .Trash holding a per-uid folder, so that one is used. In both, paths
// are stored relative to the volume top.
TEST_F(FileOpDeleteTest, VolumeTrashKeepsPathsRelativeToItsTop) {
    Write("vol/photos/p q.jpg", "photo");
    Write("vol2/x.txt", "x");
    ::mkdir(P("vol2/.Trash").constData(), 01777);
    ::chmod(P("vol2/.Trash").constData(), 01777);
    const QByteArray uid = QByteArray::number(quint64(::geteuid()));
    ::mkdir(P("vol2/.Trash/" + uid).constData(), 0700);
    AddVolume("vol");
    AddVolume("vol2");
    auto hooks = std::make_shared<HomeElsewhere>();
    hooks->dataHome = P("data");

    EXPECT_TRUE(CanRecycle(P("vol/photos"), ctx.get()));
    auto op = Op(FileOp::Delete, "vol/photos", {"p q.jpg"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    op->hooks = hooks;
    ASSERT_TRUE(FileOp_DoWork(*op));
    auto op2 = Op(FileOp::Delete, "vol2", {"x.txt"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    op2->hooks = hooks;
    ASSERT_TRUE(FileOp_DoWork(*op2));

    const QByteArray own = "vol/.Trash-" + uid;
    EXPECT_EQ(Read(own + "/files/p q.jpg"), "photo");
    EXPECT_TRUE(Read(own + "/info/p q.jpg.trashinfo").contains("\nPath=photos/p%20q.jpg\n"));
    struct stat st;
    ASSERT_EQ(::lstat(P(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Given the volume top, the listing turns the stored relative path back into an absolute one.
    const std::vector<TrashEntry> listed = ListTrashDir({P(own), P("vol")});
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].info.has_value());
    EXPECT_EQ(listed[0].info->path, P("vol/photos/p q.jpg"));

    // The administrator's shared trash of a volume, when it is there and sound.
    EXPECT_EQ(Read("vol2/.Trash/" + uid + "/files/x.txt"), "x");
    EXPECT_TRUE(Read("vol2/.Trash/" + uid + "/info/x.txt.trashinfo").contains("\nPath=x.txt\n"));
    // Neither delete went near the home trash, so it was never created.
    EXPECT_FALSE(Exists("data/Trash"));
}

// With the data home cleared and no volumes, there is no trash. Each item gets its own
// DeleteForGoodInstead question with EXDEV, despite FOF_NOCONFIRMATION. The first is answered No
// and skipped; the second is answered Yes and deleted. The run still reports success.
TEST_F(FileOpDeleteTest, WithoutATrashItAsksBeforeDeletingForGood) {
    Write("d/keep.txt", "keep");
    Write("d/go.txt", "go");
    ctx->dirs.dataHome.clear();  // no home trash, no volumes
    EXPECT_FALSE(CanRecycle(P("d"), ctx.get()));

    ScriptedFileOpAsk ask;
    ask.AnswerQuestion(YesNoAll::No);
    ask.AnswerQuestion(YesNoAll::Yes);
    // Even though the caller asked for no confirmation: it confirmed the Trash.
    auto op = Op(FileOp::Delete, "d", {"keep.txt", "go.txt"}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
    ASSERT_EQ(ask.questions.size(), 2u);
    EXPECT_EQ(ask.questions[0].what, FileOpQuestion::DeleteForGoodInstead);
    EXPECT_EQ(ask.questions[0].path, P("d/keep.txt"));
    EXPECT_EQ(ask.questions[0].error, EXDEV);
    EXPECT_EQ(Names("d"), std::vector<QByteArray>{"keep.txt"});
    EXPECT_EQ(op->counts.skipped, 1u);
    EXPECT_EQ(op->counts.done, 1u);
}

// Without FOF_ALLOWUNDO, a single ConfirmDelete covers the whole batch, with a count of 2.
// Answering No cancels the run and removes nothing. The same op is then run again with Yes. The
// symlink inside the tree must be removed as a link, leaving the target folder's file intact, and
// the FIFO must be removed without hanging the run.
TEST_F(FileOpDeleteTest, DeleteForGoodAsksFirstAndNeverFollowsLinks) {
    Write("d/tree/a.txt", "a");
    Write("d/tree/sub/b.txt", "b");
    Write("outside/precious.txt", "precious");
    ASSERT_EQ(::symlink(P("outside").constData(), P("d/tree/sub/link").constData()), 0);
    ASSERT_EQ(::mkfifo(P("d/tree/pipe").constData(), 0644), 0);
    Write("d/other.txt", "other");

    ScriptedFileOpAsk ask;
    ask.AnswerQuestion(YesNoAll::No);
    auto op = Op(FileOp::Delete, "d", {"tree", "other.txt"}, 0);
    EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_EQ(op->errorKind, FileOpErr::Cancelled);
    ASSERT_EQ(ask.questions.size(), 1u);
    EXPECT_EQ(ask.questions[0].what, FileOpQuestion::ConfirmDelete);
    EXPECT_EQ(ask.questions[0].count, 2u);
    EXPECT_EQ(Names("d"), (std::vector<QByteArray>{"other.txt", "tree"}));

    ask.AnswerQuestion(YesNoAll::Yes);
    EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
    EXPECT_EQ(Names("d"), std::vector<QByteArray>{});
    EXPECT_EQ(Read("outside/precious.txt"), "precious");
}

// Which confirmation each kind and flag combination asks. Every case is answered No, so the file
// stays and nothing reaches the Trash.
TEST_F(FileOpDeleteTest, TheQuestionSaysWhereTheItemsGo) {
    Write("d/a.txt", "a");
    const struct {
        FileOp kind;
        unsigned flags;
        FileOpQuestion::What asked;
    } cases[] = {
        {FileOp::Delete, FOF_ALLOWUNDO, FileOpQuestion::ConfirmTrash},
        {FileOp::Delete, 0, FileOpQuestion::ConfirmDelete},
        {FileOp::Wipe1, 0, FileOpQuestion::ConfirmDelete},
    };
    // The file is checked after each case, so a case that deletes anyway fails right there.
    for (const auto& c : cases) {
        ScriptedFileOpAsk ask;
        ask.AnswerQuestion(YesNoAll::No);
        auto op = Op(c.kind, "d", {"a.txt"}, c.flags);
        EXPECT_FALSE(FileOp_DoWork(*op, nullptr, &ask));
        ASSERT_EQ(ask.questions.size(), 1u);
        EXPECT_EQ(ask.questions[0].what, c.asked) << int(c.kind) << ' ' << c.flags;
        EXPECT_EQ(ask.questions[0].path, P("d/a.txt"));
        EXPECT_EQ(Read("d/a.txt"), "a");
    }
    EXPECT_FALSE(Exists("data/Trash/files/a.txt"));
}

// other-name is a second hard link to linked.txt, outside the folder being wiped. Each kind starts
// from freshly written files.
TEST_F(FileOpDeleteTest, WipeOverwritesEveryNameOfTheFileAndLeavesNoName) {
    for (const FileOp kind : {FileOp::Wipe1, FileOp::Wipe3}) {
        Write("d/w/secret.txt", QByteArray(100000, 's'));
        Write("d/w/linked.txt", "linked secret");
        ::unlink(P("other-name").constData());
        ASSERT_EQ(::link(P("d/w/linked.txt").constData(), P("other-name").constData()), 0);

        // No to the hard-link warning: that file and its folder stay as they were.
        ScriptedFileOpAsk ask;
        // Answering No to WipeHardLinked spares only that file and its folder; secret.txt is still
        // wiped and gone.
        ask.AnswerQuestion(YesNoAll::No);
        auto op = Op(kind, "d", {"w"}, FOF_NOCONFIRMATION);
        EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
        ASSERT_EQ(ask.questions.size(), 1u);
        EXPECT_EQ(ask.questions[0].what, FileOpQuestion::WipeHardLinked);
        EXPECT_EQ(Names("d/w"), std::vector<QByteArray>{"linked.txt"});
        EXPECT_EQ(Read("other-name"), "linked secret");

        ask.AnswerQuestion(YesNoAll::Yes);
        // Runs the same op again. This time the linked file is wiped too, and the overwrite
        // reaches the shared inode, so the other name is left empty.
        EXPECT_TRUE(FileOp_DoWork(*op, nullptr, &ask));
        EXPECT_EQ(Names("d"), std::vector<QByteArray>{});
        EXPECT_EQ(Read("other-name"), "");  // its content went with the wipe
    }
}

// Every path below root, root itself left out.
std::set<QByteArray> TreeOf(const QByteArray& root) {
    std::set<QByteArray> all;
    std::vector<QByteArray> pending{root};
    while (!pending.empty()) {
        const QByteArray dir = pending.back();
        pending.pop_back();
        DIR* d = ::opendir(dir.constData());
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            const QByteArray path = dir + '/' + e->d_name;
            all.insert(path);
            if (e->d_type == DT_DIR) pending.push_back(path);
        }
        ::closedir(d);
    }
    return all;
}

// A file nobody may unlink for the test's length: immutable for root, who may unlink
// anything else; for others the folder it is in (which should hold nothing else) is made
// read-only.
class Pinned {
public:
    // For a non-root user, the file's parent folder is made 0555, so no entry in it can be
    // unlinked. For root, the file is marked immutable instead, since root ignores folder
    // permissions.
    explicit Pinned(QByteArray path) : m_path(std::move(path)) {
        if (::geteuid() != 0) {
            m_folder = m_path.first(m_path.lastIndexOf('/'));
            m_ok = ::chmod(m_folder.constData(), 0555) == 0;
            return;
        }
        m_ok = SetImmutable(true);
    }
    // Undoes the pin so the temporary folder can be removed afterwards: it restores the folder's
    // mode, or clears the flag only if setting it had worked.
    ~Pinned() {
        if (!m_folder.isEmpty())
            ::chmod(m_folder.constData(), 0755);
        else if (m_ok)
            SetImmutable(false);
    }
    bool ok() const { return m_ok; }

private:
    // Reads the inode flags, sets or clears only the immutable bit, and writes them back. This
    // fails on filesystems or users without support, and ok() then lets the caller skip the test.
    bool SetImmutable(bool on) {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    QByteArray m_path, m_folder;
    bool m_ok = false;
};

// Keeps the newest status and the largest bytesTotal ever reported, so a single nonzero byte total
// in any update is still caught.
struct LastStatus final : FileOpProgress {
    FileOpStatus last;
    quint64 mostBytesTotal = 0;
    void Update(const FileOpStatus& s) override {
        last = s;
        mostBytesTotal = std::max(mostBytesTotal, s.bytesTotal);
    }
    void Skipped(const QByteArray&, FileOpSkip) override {}
};

// 12, 3, 8 gives 337 items. The link, the pipe, the empty folder and loose.txt bring it to 341.
// done counts only the two named items.
TEST_F(FileOpDeleteTest, ForGoodAWideTreeGoesWholeAndItsProgressGoesByItems) {
    const int items = MakeWideTree("d/big", 12, 3, 8);
    Write("outside/precious.txt", "precious");
    ASSERT_EQ(::symlink(P("outside").constData(), P("d/big/f00/link").constData()), 0);
    ASSERT_EQ(::mkfifo(P("d/big/f01/s0/pipe").constData(), 0644), 0);
    ASSERT_EQ(::mkdir(P("d/big/f02/s1/empty").constData(), 0755), 0);
    Write("d/loose.txt", "loose");

    LastStatus progress;
    ScriptedFileOpAsk ask;
    auto op = Op(FileOp::Delete, "d", {"big", "loose.txt"}, FOF_NOCONFIRMATION);
    EXPECT_TRUE(FileOp_DoWork(*op, &progress, &ask));
    // ask has no scripted answers, so an empty failure list means no item failed.
    EXPECT_TRUE(ask.failures.empty());
    EXPECT_EQ(Names("d"), std::vector<QByteArray>{});
    EXPECT_EQ(Read("outside/precious.txt"), "precious");
    EXPECT_EQ(op->counts.done, 2u);
    // Every item counted once: the tree, the link, the pipe, the empty folder, the file.
    const quint64 all = quint64(items) + 4;
    EXPECT_EQ(progress.last.itemsDone, all);
    EXPECT_EQ(progress.last.itemsTotal, all);
    // A delete moves no bytes: byte totals would hold its progress bar at zero.
    EXPECT_EQ(progress.mostBytesTotal, 0u);
}

// The two pinned files sit under different top folders (f03 and f11), which different helpers may
// be removing at the same time.
TEST_F(FileOpDeleteTest, FailuresInTwoFoldersAtOnceAreBothReportedAndKeepTheirFolders) {
    MakeWideTree("d/big", 16, 2, 10);
    Write("d/big/f03/s1/locked/x", "x");
    Write("d/big/f11/locked/y", "y");
    Pinned one(P("d/big/f03/s1/locked/x"));
    Pinned two(P("d/big/f11/locked/y"));
    // errno still holds the failure from the pinning call that just failed.
    if (!one.ok() || !two.ok()) GTEST_SKIP() << "cannot pin a file here: " << std::strerror(errno);

    // No answers are scripted, and the existing comment records that each failure is then skipped.
    ScriptedFileOpAsk ask;  // every failure skipped
    LastStatus progress;
    auto op = Op(FileOp::Delete, "d", {"big"}, FOF_NOCONFIRMATION);
    EXPECT_FALSE(FileOp_DoWork(*op, &progress, &ask));
    EXPECT_EQ(op->errorKind, FileOpErr::ItemsFailed);
    EXPECT_EQ(op->counts.failed, 2u);
    std::set<QByteArray> failed;
    for (const FileOpFailure& f : ask.failures) {
        failed.insert(f.path);
        EXPECT_EQ(f.step, FileOpStep::Remove) << f.path.constData();
        EXPECT_NE(f.error, 0);
    }
    EXPECT_EQ(failed, (std::set<QByteArray>{P("d/big/f03/s1/locked/x"), P("d/big/f11/locked/y")}));
    EXPECT_EQ(ask.failures.size(), 2u);
    // Only the two files and the folders holding them are left.
    EXPECT_EQ(TreeOf(P("d")), (std::set<QByteArray>{P("d/big"), P("d/big/f03"), P("d/big/f03/s1"),
                                                     P("d/big/f03/s1/locked"), P("d/big/f03/s1/locked/x"),
                                                     P("d/big/f11"), P("d/big/f11/locked"),
                                                     P("d/big/f11/locked/y")}));
}

// Calls the parallel remover directly, with three helpers, on a 1 + 64*(1+2*13) = 1729-item tree.
// The first progress report sets the cancel flag.
TEST_F(FileOpDeleteTest, ACancelStopsEveryHelperBeforeTheRemovalReturns) {
    const int items = MakeWideTree("big", 64, 2, 12);
    const UniqueFd dir(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    ASSERT_EQ(::fstat(dir.get(), &st), 0);

    std::atomic<bool> cancel{false};
    int reports = 0;
    fileop::TreeRemoveControl control;
    control.cancel = &cancel;
    control.helpers = 3;
    // The first report comes once the helpers are at work.
    control.progress = [&](quint64, const QByteArray&) {
        if (++reports == 1) cancel = true;
    };
    // The folder fd of root, the name, the path for reports, and the device of root go in; the
    // result says whether the tree is gone and how many entries were removed.
    const fileop::TreeRemoveResult r = fileop::RemoveTreeParallel(dir.get(), "big", P("big"), st.st_dev, control);
    const std::set<QByteArray> left = TreeOf(P("big"));
    EXPECT_FALSE(r.gone);
    EXPECT_TRUE(Exists("big"));
    EXPECT_FALSE(left.empty());
    // items - 1 is everything under big. What is missing from it must equal the count the remover
    // reported.
    EXPECT_EQ(r.removed, quint64(items) - 1 - left.size());  // what went is what it counted

    // Nothing goes after the return: the helpers have let go of the tree.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Executor::Current().Running().contains(QStringLiteral("delete folders")); }, 20000));
    EXPECT_EQ(TreeOf(P("big")), left);

    // What a cancel leaves is a tree like any other.
    cancel = false;
    control.progress = {};
    // With cancel cleared and no progress callback, a second run removes every leftover entry plus
    // big itself.
    const fileop::TreeRemoveResult rest = fileop::RemoveTreeParallel(dir.get(), "big", P("big"), st.st_dev, control);
    EXPECT_TRUE(rest.gone);
    EXPECT_EQ(rest.removed, left.size() + 1);
    EXPECT_FALSE(Exists("big"));
}

}  // namespace

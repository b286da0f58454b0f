#include "panel/FolderModel.h"
#include "support/HangingCall.h"
#include "support/SyntheticSource.h"

#include "corelib/Executor.h"
#include "corelib/PathUtil.h"
#include "corelib/UserNames.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Names(const FolderModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, FolderModel::Name), Qt::DisplayRole).toString();
    return out;
}

bool WaitLoaded(FolderModel& m) {
    return QTest::qWaitFor([&] { return !m.IsLoading(); }, 10000);
}

TEST(FolderModel, ListsFoldersFirstInNaturalOrderWithDetails) {
    QTemporaryDir dir;
    for (const char* d : {"b dir", "A dir"}) QDir(dir.path()).mkdir(QLatin1String(d));
    for (const char* f : {"file10.txt", "file2.txt", "File1.txt"}) {
        QFile file(dir.filePath(QLatin1String(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    ASSERT_EQ(::symlink("A dir", QFile::encodeName(dir.filePath(QStringLiteral("link to A"))).constData()), 0);
    FolderModel m;
    QSignalSpy loaded(&m, &FolderModel::loaded);
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded[0][0].toInt(), 0);
    EXPECT_EQ(Names(m), (QStringList{"A dir", "b dir", "link to A", "File1.txt", "file2.txt", "file10.txt"}));
    const int row = int(Names(m).indexOf(QStringLiteral("file2.txt")));
    EXPECT_EQ(m.data(m.index(row, FolderModel::Size), Qt::DisplayRole).toString(), FolderModel::FormatSize(5));
    EXPECT_FALSE(m.data(m.index(row, FolderModel::Modified), Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(m.data(m.index(row, FolderModel::Owner), Qt::DisplayRole).toString(), UserNameOrNumber(::getuid()));
    EXPECT_TRUE(m.data(m.index(2, 0), FolderModel::IsFolderRole).toBool());  // a link to a folder
    EXPECT_EQ(m.data(m.index(2, FolderModel::LinkTarget), Qt::DisplayRole).toString(), QStringLiteral("A dir"));

    m.sort(FolderModel::Name, Qt::DescendingOrder);
    EXPECT_EQ(Names(m), (QStringList{"link to A", "b dir", "A dir", "file10.txt", "file2.txt", "File1.txt"}));
}

TEST(FolderModel, AMissingFolderReportsItsError) {
    FolderModel m;
    QSignalSpy loaded(&m, &FolderModel::loaded);
    m.Open(QStringLiteral("/no/such/folder"));
    ASSERT_TRUE(WaitLoaded(m));
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.Error(), ENOENT);
}

// A folder whose listing never finishes (a hung mount) leaves the model usable.
TEST(FolderModel, AHangingFolderNeverBlocksAndCanBeLeft) {
    struct Hang : FolderSource {
        int Open(const QByteArray&) override {
            for (;;) QThread::sleep(3600);
        }
        int ReadNames(const NameFn&) override { return 0; }
        void Stat(Entry&) override {}
    };
    FolderModel m(nullptr, [] { return std::make_unique<Hang>(); });
    m.Open(QStringLiteral("/hangs"));
    QTest::qWait(100);
    EXPECT_TRUE(m.IsLoading());
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(FolderModel, SelectionFollowsItsItemWhenTheOrderChanges) {
    QTemporaryDir dir;
    for (const char* f : {"a", "b", "c"}) {
        QFile file(dir.filePath(QLatin1String(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FolderModel m;
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));
    const QPersistentModelIndex b(m.index(1, 0));
    ASSERT_EQ(b.data().toString(), QStringLiteral("b"));
    m.sort(FolderModel::Name, Qt::DescendingOrder);
    EXPECT_EQ(b.row(), 1);
    EXPECT_EQ(b.data().toString(), QStringLiteral("b"));
    const QPersistentModelIndex a(m.index(2, 0));
    m.sort(FolderModel::Name, Qt::AscendingOrder);
    EXPECT_EQ(a.row(), 0);
}

}  // namespace

namespace {

// A large folder is taken in by slices (all of its first names at once); the details
// still land on their own entries.
TEST(FolderModel, ALargeFolderFillsInSlicesWithTheRightDetails) {
    FolderModel m(nullptr, [] { return std::make_unique<SyntheticSource>(40000); });
    int inserts = 0;
    bool appended = true;
    QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeInserted, [&](const QModelIndex&, int first) {
        ++inserts;
        appended = appended && first == m.rowCount();
    });
    m.Open(QStringLiteral("/many"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.IsLoading(); }, 20000));
    ASSERT_EQ(m.rowCount(), 40000);
    EXPECT_GE(inserts, 1);
    EXPECT_TRUE(appended);
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("n0"));
    EXPECT_EQ(m.data(m.index(39999, 0), Qt::DisplayRole).toString(), QStringLiteral("n39999"));
    for (int row : {0, 123, 20000, 39999}) EXPECT_EQ(m.EntryAt(row).size, quint64(row)) << row;
}

// A folder whose names arrive in several batches, each taken in by slices: every row
// is announced once its entry is there, rows only ever grow at the end, and what was
// selected and focused while it filled is still selected and focused, on the same
// items, once the listing is sorted. With a filter too, whose hidden names never
// become rows.
TEST(FolderModel, AFolderFilledInSeveralBatchesEndsInOrderKeepingSelectionAndFocus) {
    // Pauses past the lister's flush time: each pause ends a batch of names.
    struct Slow : SyntheticSource {
        Slow() : SyntheticSource(20000) {}
        int ReadNames(const NameFn& add) override {
            int k = 0;
            return SyntheticSource::ReadNames([&](const char* name, size_t length, unsigned char type) {
                if (++k % 6000 == 0) QThread::msleep(150);
                return add(name, length, type);
            });
        }
    };
    const struct {
        const char* what;
        FolderModel::ItemFilter filter;
        int rows;
    } cases[] = {
        {"everything", {}, 20000},
        {"without names ending in 7", [](const Entry& e, quint32) { return !e.name.endsWith('7'); }, 18000},
    };
    for (const auto& c : cases) {
        FolderModel m(nullptr, [] { return std::make_unique<Slow>(); });
        m.SetIncludeFilter(c.filter);
        QItemSelectionModel selection(&m);
        int inserts = 0;
        bool appended = true, complete = true;
        QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeInserted, [&](const QModelIndex&, int first) {
            appended = appended && first == m.rowCount();
        });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            ++inserts;
            for (int row = first; row <= last; ++row) {
                const QByteArray name = m.EntryAt(row).name;
                complete = complete && name.startsWith('n') && m.RowOfName(name) == row;
            }
        });
        QByteArray selected, focused;
        m.Open(QStringLiteral("/slow"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() > 0; }, 20000)) << c.what;
        ASSERT_TRUE(m.IsLoading()) << c.what;
        const int firstRows = m.rowCount();
        selection.select(m.index(firstRows / 2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection.setCurrentIndex(m.index(firstRows - 1, 0), QItemSelectionModel::NoUpdate);
        selected = m.EntryAt(firstRows / 2).name;
        focused = m.EntryAt(firstRows - 1).name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.IsLoading(); }, 60000)) << c.what;

        EXPECT_GE(inserts, 3) << c.what;
        EXPECT_TRUE(appended) << c.what;
        EXPECT_TRUE(complete) << c.what;
        ASSERT_EQ(m.rowCount(), c.rows) << c.what;
        EXPECT_EQ(m.EntryCount(), 20000) << c.what;
        // Natural order: n0, n1, ..., n10, ...; the filter's gaps stay gaps.
        int previous = -1;
        bool ordered = true;
        for (int row = 0; row < m.rowCount(); ++row) {
            const int number = m.EntryAt(row).name.mid(1).toInt();
            ordered = ordered && number > previous;
            previous = number;
        }
        EXPECT_TRUE(ordered) << c.what;
        for (int row : {0, 1234, c.rows - 1}) EXPECT_EQ(m.EntryAt(row).size, m.EntryAt(row).name.mid(1).toULongLong()) << c.what;
        const QModelIndexList rows = selection.selectedRows();
        ASSERT_EQ(rows.size(), 1) << c.what;
        EXPECT_EQ(m.EntryAt(rows[0].row()).name, selected) << c.what;
        EXPECT_EQ(m.EntryAt(selection.currentIndex().row()).name, focused) << c.what;
    }
}

}  // namespace

namespace {

// The name index must give the row the model shows, whatever moved the rows.
TEST(FolderModel, RowOfNameFollowsSortFilterRenameAndRefresh) {
    QTemporaryDir dir;
    for (const char* f : {"a1", "b22", "c333", ".hidden"}) {
        QFile file(dir.filePath(QLatin1String(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(f));
    }
    FolderModel m;
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));
    const auto check = [&](const char* when) {
        for (int row = 0; row < m.rowCount(); ++row)
            EXPECT_EQ(m.RowOfName(m.EntryAt(row).name), row) << when << " " << m.EntryAt(row).name.constData();
    };
    check("listed");
    EXPECT_EQ(m.RowOfName("no such"), -1);
    m.sort(FolderModel::Size, Qt::DescendingOrder);
    check("by size");
    EXPECT_EQ(m.RowOfName(".hidden"), 0);
    m.SetIncludeFilter([](const Entry& e, quint32) { return !e.name.startsWith('.'); });
    check("filtered");
    EXPECT_EQ(m.RowOfName("c333"), 0);
    EXPECT_EQ(m.RowOfName(".hidden"), -1);  // there, but not shown
    EXPECT_EQ(m.RowsOfNames({"b22", ".hidden", "a1", "b22", "gone"}), (std::vector<int>{1, 2}));

    QSignalSpy renamed(&m, &FolderModel::renamed);
    m.Rename(m.RowOfName("a1"), QStringLiteral("zz"));
    ASSERT_TRUE(renamed.wait(5000));
    EXPECT_EQ(m.RowOfName("a1"), -1);
    check("renamed");

    QFile more(dir.filePath(QStringLiteral("d4444")));
    ASSERT_TRUE(more.open(QIODevice::WriteOnly));
    m.Refresh();
    ASSERT_TRUE(WaitLoaded(m));
    check("read again");
    EXPECT_EQ(m.RowOfName("d4444"), 3);  // empty: the smallest
}

// Looking up every name of a large folder costs a constant per name, not a scan each.
TEST(FolderModel, LookingUpEveryNameOfALargeFolderStaysLinear) {
    static constexpr int kCount = 100000;
    FolderModel m(nullptr, [] { return std::make_unique<SyntheticSource>(kCount); });
    m.Open(QStringLiteral("/synthetic"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.IsLoading(); }, 60000));
    ASSERT_EQ(m.rowCount(), kCount);
    QList<QByteArray> names;
    for (int row = 0; row < kCount; ++row) names << m.EntryAt(row).name;
    const quint64 before = m.LookupWork();
    const std::vector<int> rows = m.RowsOfNames(names);
    ASSERT_EQ(rows.size(), size_t(kCount));
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(rows.back(), kCount - 1);
    EXPECT_LE(m.LookupWork() - before, quint64(3 * kCount));
}

// Renaming keeps the bytes of a name the user did not edit, wherever they are; text
// that cannot be a name is refused with the reason and what was typed.
TEST(FolderModel, RenameKeepsBytesThatAreNotText) {
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const struct {
        QByteArray from;
        const char* prefix;
        const char* suffix;
        QByteArray to;
    } cases[] = {
        {"bad\xff\xfename.txt", "Z", "", "Zbad\xff\xfename.txt"},
        {"\xfelead", "", ".bak", "\xfelead.bak"},
        {"trail\xc3", "x", "", "xtrail\xc3"},
        {"\xc0\xafoverlong", "", "!", "\xc0\xafoverlong!"},
        {"\xed\xb2\x80" "escape-like", "-", "", "-\xed\xb2\x80" "escape-like"},
        {"caf\xc3\xa9", "", "s", "caf\xc3\xa9s"},
    };
    for (const auto& c : cases) {
        const int fd = ::open(QByteArray(base + c.from).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << c.from.toHex().constData();
        ::close(fd);
    }
    FolderModel m;
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));
    QSignalSpy renamed(&m, &FolderModel::renamed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toHex().constData());
        const QModelIndex index = m.index(m.RowOfName(c.from), FolderModel::Name);
        ASSERT_TRUE(index.isValid());
        const QString text = m.data(index, Qt::EditRole).toString();
        const QString edited = QString::fromUtf8(c.prefix) + text + QString::fromUtf8(c.suffix);
        ASSERT_TRUE(m.setData(index, edited, Qt::EditRole));
        const qsizetype before = renamed.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.count() > before; }, 5000));
        EXPECT_EQ(renamed.back()[1].toByteArray(), c.to);
        EXPECT_EQ(::access(QByteArray(base + c.to).constData(), F_OK), 0);
        EXPECT_NE(::access(QByteArray(base + c.from).constData(), F_OK), 0);
        EXPECT_GE(m.RowOfName(c.to), 0);
    }

    QSignalSpy failed(&m, &FolderModel::renameFailed);
    const QString stray = QStringLiteral("x") + QChar(0xD800);
    const QModelIndex index = m.index(m.RowOfName("caf\xc3\xa9s"), FolderModel::Name);
    m.setData(index, stray, Qt::EditRole);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toByteArray(), QByteArray("caf\xc3\xa9s"));
    EXPECT_EQ(failed[0][1].toString(), stray);
    EXPECT_TRUE(failed[0][2].toString().contains(QLatin1String("cannot be part of a file name")));
    EXPECT_EQ(::access(QByteArray(base + "caf\xc3\xa9s").constData(), F_OK), 0);
    // By bytes: the temporary folder cannot remove names that are not text itself.
    for (const auto& c : cases) ::unlink(QByteArray(base + c.to).constData());
}

// No thread for calls that may hang is free (all are stuck on dead mounts): a listing
// says so instead of showing an empty folder.
TEST(FolderModel, AFolderThatGetsNoWorkerSaysWhy) {
    QTemporaryDir dir;
    FullMayHangLane full;
    FolderModel m;
    QSignalSpy loaded(&m, &FolderModel::loaded);
    m.Open(dir.path());
    full.Free();
    ASSERT_TRUE(loaded.count() == 1 || loaded.wait(10000));
    EXPECT_NE(loaded[0][0].toInt(), 0);
    EXPECT_FALSE(m.IsLoading());
    EXPECT_EQ(m.ErrorText(), ExecutorLaneFullText());

    // The next listing that gets a worker clears it.
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));
    EXPECT_EQ(m.Error(), 0);
    EXPECT_TRUE(m.ErrorText().isEmpty());
}

// Every thread for calls that may hang is taken (by stat calls stuck on dead mounts):
// renaming says so instead of waiting or doing nothing.
TEST(FolderModel, RenameSaysWhyWhenNoThreadCanBeHad) {
    QTemporaryDir dir;
    QFile a(dir.filePath(QStringLiteral("a")));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.close();
    FolderModel m;
    m.Open(dir.path());
    ASSERT_TRUE(WaitLoaded(m));

    QSignalSpy renameFailed(&m, &FolderModel::renameFailed);
    {
        FullMayHangLane full;
        ASSERT_TRUE(full.taken);
        m.Rename(m.RowOfName("a"), QStringLiteral("b"));
    }
    ASSERT_EQ(renameFailed.count(), 1);
    EXPECT_EQ(renameFailed[0][2].toString(), ExecutorLaneFullText());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a"))));
}

}  // namespace

namespace {

// Reading a folder again keeps the rows it shows, and the selection on them, until the
// new listing is complete; then they change in one step.
TEST(FolderModel, ReadingAgainShowsTheOldRowsUntilTheNewOnesAreComplete) {
    // The names are read only once the gate is open.
    struct Gated : SyntheticSource {
        Gated() : SyntheticSource(0) {}
        std::shared_ptr<std::atomic<int>> names;
        std::shared_ptr<std::atomic<bool>> open;
        int Open(const QByteArray&) override {
            while (!*open) QThread::msleep(5);
            count = *names;
            return 0;
        }
    };
    auto count = std::make_shared<std::atomic<int>>(5);
    auto open = std::make_shared<std::atomic<bool>>(true);
    FolderModel m(nullptr, [count, open] {
        auto s = std::make_unique<Gated>();
        s->names = count;
        s->open = open;
        return s;
    });
    m.Open(QStringLiteral("/gated"));
    ASSERT_TRUE(WaitLoaded(m));
    ASSERT_EQ(m.rowCount(), 5);
    QItemSelectionModel selection(&m);
    selection.select(QItemSelection(m.index(1, 0), m.index(3, FolderModel::ColumnCount - 1)), QItemSelectionModel::Select);

    *open = false;
    *count = 7;
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy loaded(&m, &FolderModel::loaded);
    m.Refresh();
    QTest::qWait(100);
    EXPECT_TRUE(m.IsLoading());
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(selection.selectedRows().size(), 3);
    EXPECT_EQ(reset.count(), 0);

    *open = true;
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(m.rowCount(), 7);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.RowOfName("n6"), 6);
}

}  // namespace

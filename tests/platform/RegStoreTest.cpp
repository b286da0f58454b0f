/*
 * Tests a registry-like key and value store kept in an SQLite database file. RegKey opens a path
 * below the program's key, creating it on request, and its Put calls stay pending until Close or
 * the key's destruction commits them. RegStore owns the file and answers reads and existence
 * checks directly. Each test gets a database of its own through TempStore, so keys made in one
 * test never show in another. The tests cover typed round-trips, case-insensitive names, ordered
 * enumeration, tree deletion, the file format, two writing processes and recovery from a damaged
 * file.
 */
#include "platform/RegKey.h"
#include "support/TempStore.h"

#include <QFile>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test path lies below the program's own key, so the tests never depend on where that key
// sits.
QString Root() { return RegKey::AppPath(); }
// Registry paths join with a backslash; Sub("Enum\\A") gives the root, then "\\Enum\\A".
QString Sub(const QString& s) { return Root() + QLatin1Char('\\') + s; }

TEST(RegStore, EveryValueTypeReadsBackAsWritten) {
    TempStore t;
    // Edge values of each type: zero and all-ones DWORD, the largest QWORD and one above 32 bits,
    // a null string, text needing surrogate pairs, an expandable string whose $ and % forms must
    // stay unexpanded, empty and empty-element multi-strings, and binary data holding NUL and 0xff
    // bytes.
    const RegValue values[] = {
        RegValue::Dword(0),
        RegValue::Dword(0xFFFFFFFFu),
        RegValue::Qword(0xFFFFFFFFFFFFFFFFull),
        RegValue::Qword(1ull << 40),
        RegValue::Sz(QString()),
        RegValue::Sz(QStringLiteral("Grüße 你好 🙂")),
        RegValue::ExpandSz(QStringLiteral("$HOME/x and %USERPROFILE%")),
        RegValue::MultiSz({}),
        RegValue::MultiSz({QStringLiteral("a"), QString(), QStringLiteral("ü")}),
        RegValue::Binary(QByteArray()),
        RegValue::Binary(QByteArray("\0\1\2\xff", 4)),
    };
    {
        // The first key writes and commits inside its own scope; a second key then reads the
        // committed state.
        RegKey key(t.get());
        // The true argument creates the key when it is missing.
        ASSERT_TRUE(key.Open(Sub("Types"), true));
        for (size_t i = 0; i < std::size(values); ++i)
            key.PutValue(QStringLiteral("v%1").arg(i), values[i]);
        // Pending writes are visible to their own key before the commit.
        EXPECT_EQ(key.GetValue(QStringLiteral("v5")), values[5]);
        // Close commits the pending writes; the test stops here if the commit fails, since every
        // read below depends on it.
        ASSERT_TRUE(key.Close());
    }
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(Sub("Types")));
    for (size_t i = 0; i < std::size(values); ++i) {
        const auto got = key.GetValue(QStringLiteral("v%1").arg(i));
        // Streaming the index names the failing entry in the report.
        ASSERT_TRUE(got.has_value()) << i;
        EXPECT_EQ(*got, values[i]) << i;
    }
    // A typed getter of another type falls back to its default.
    EXPECT_EQ(key.GetDword(QStringLiteral("v5"), 77), 77u);
    // A string getter on a DWORD value also gets its default rather than a conversion.
    EXPECT_EQ(key.GetStr(QStringLiteral("v0"), QStringLiteral("def")), QStringLiteral("def"));
    // A name that does not exist also yields the default.
    EXPECT_EQ(key.GetDword(QStringLiteral("missing"), 5), 5u);
}

TEST(RegStore, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    TempStore t;
    {
        RegKey key(t.get());
        ASSERT_TRUE(key.Open(Sub("Settings"), true));
        key.PutDword(QStringLiteral("SplitSize"), 1);
    }
    RegKey key(t.get());
    // Every letter of the root is upper-cased and the last part is lower-cased, yet the open
    // succeeds.
    ASSERT_TRUE(key.Open(Root().toUpper() + QStringLiteral("\\settings")));
    // Path reports the spelling the key was created with, not the spelling used to open it.
    EXPECT_EQ(key.Path(), Sub("Settings"));
    EXPECT_EQ(key.GetDword(QStringLiteral("SPLITSIZE")), 1u);
    key.PutDword(QStringLiteral("splitsize"), 2);  // replaces, does not add
    ASSERT_TRUE(key.Close());
    // Reopening after Close shows the committed state rather than the pending one.
    ASSERT_TRUE(key.Open(Sub("Settings")));
    // Only one name remains, and it keeps the spelling of its first write.
    EXPECT_EQ(key.ValueNames(), QStringList{QStringLiteral("SplitSize")});
    EXPECT_EQ(key.GetDword(QStringLiteral("SplitSize")), 2u);
}

TEST(RegStore, EnumeratesDirectSubkeysAndValuesInOrder) {
    TempStore t;
    RegKey key(t.get());
    // Creating b\deep also creates b as a direct child of Enum; deep itself must not be listed.
    ASSERT_TRUE(key.Open(Sub("Enum\\b\\deep"), true));
    ASSERT_TRUE(key.Open(Sub("Enum\\A"), true));
    ASSERT_TRUE(key.Open(Sub("Enum\\c_%"), true));  // LIKE wildcards are plain characters
    ASSERT_TRUE(key.Open(Sub("Enum2"), true));      // a sibling with the same prefix
    ASSERT_TRUE(key.Open(Sub("Enum"), false));
    // Only direct children are listed, and not in creation order, since b was made before A; Enum2
    // does not match despite sharing the prefix.
    EXPECT_EQ(key.SubKeyNames(),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c_%")}));
    key.PutDword(QStringLiteral("zeta"), 1);
    key.PutDword(QStringLiteral("alpha"), 2);
    key.PutDword(QStringLiteral("mid"), 3);
    // The value is deleted through a name of a different case.
    key.DeleteValue(QStringLiteral("ALPHA"));
    // Values keep their insertion order, not alphabetical order.
    EXPECT_EQ(key.ValueNames(), (QStringList{QStringLiteral("zeta"), QStringLiteral("mid")}));
    ASSERT_TRUE(key.Close());
    ASSERT_TRUE(key.Open(Sub("Enum")));
    // The order survives a commit and a reopen.
    EXPECT_EQ(key.ValueNames(), (QStringList{QStringLiteral("zeta"), QStringLiteral("mid")}));
}

TEST(RegStore, DeleteTreeRemovesEverythingBelowAndNothingBeside) {
    TempStore t;
    RegKey key(t.get());
    // Tre and TreeSibling share a prefix with Tree, so they show that deletion matches whole path
    // parts only.
    for (const char* p : {"Tree\\a\\b", "Tree\\c", "TreeSibling", "Tre"}) {
        ASSERT_TRUE(key.Open(Sub(QString::fromLatin1(p)), true));
        key.PutStr(QStringLiteral("v"), QStringLiteral("x"));
    }
    key.Close();
    // DeleteTree works on the store directly and matches the upper-case path without regard to
    // case.
    ASSERT_TRUE(RegKey::DeleteTree(Sub("TREE"), t.get()));
    EXPECT_FALSE(RegKey::Exists(Sub("Tree"), t.get()));
    EXPECT_FALSE(RegKey::Exists(Sub("Tree\\a\\b"), t.get()));
    // Values below a deleted key are gone as well as the key.
    EXPECT_FALSE(t.store->Value(Sub("Tree\\c"), QStringLiteral("v")).has_value());
    EXPECT_TRUE(RegKey::Exists(Sub("TreeSibling"), t.get()));
    EXPECT_TRUE(RegKey::Exists(Sub("Tre"), t.get()));
    EXPECT_TRUE(t.store->Value(Sub("TreeSibling"), QStringLiteral("v")).has_value());
}

TEST(RegStore, OpeningWithoutCreateFailsForMissingKey) {
    TempStore t;
    RegKey key(t.get());
    EXPECT_FALSE(key.Open(Sub("Nope")));
    EXPECT_FALSE(key.IsOpen());
    // The failed open created nothing, not even the program's root key.
    EXPECT_FALSE(RegKey::Exists(Root(), t.get()));
    // Creating a deep key creates its ancestors, so they enumerate.
    ASSERT_TRUE(key.Open(Sub("x\\y"), true));
    EXPECT_TRUE(RegKey::Exists(Root(), t.get()));
    // Ancestors up to HKEY_CURRENT_USER\Software exist once a deep key is made.
    EXPECT_TRUE(RegKey::Exists(QStringLiteral("HKEY_CURRENT_USER\\Software"), t.get()));
}

TEST(RegStore, DatabaseUsesTheSharedSchemaInWalMode) {
    TempStore t;
    {
        RegKey key(t.get());
        ASSERT_TRUE(key.Open(Sub("S"), true));
        key.PutDword(QStringLiteral("n"), 42);
        key.PutStr(QStringLiteral("s"), QStringLiteral("t"));
    }
    // Destroying the store closes the database before the file is read byte by byte.
    t.store.reset();
    // Other tools read the database with plain SQL.
    QFile db(t.DbPath());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // The first 16 bytes of an SQLite file are its magic string, and byte 18 is the write version,
    // which is 2 in WAL mode.
    const QByteArray head = db.read(20);
    EXPECT_TRUE(head.startsWith("SQLite format 3"));
    EXPECT_EQ(quint8(head[18]), 2);  // WAL file format
    // A fresh store reads the value through the upper-case name "N".
    RegStore again(t.DbPath());
    EXPECT_EQ(again.Value(Sub("S"), QStringLiteral("N"))->number, 42u);
}

TEST(RegStore, TwoProcessesWritingAtOnceLoseNothing) {
    TempStore t;
    const QString path = t.DbPath();
    // The parent closes its connection before forking, so no open database is carried into the
    // children.
    t.store.reset();
    constexpr int kPerProcess = 150;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        // Child process: it opens a store of its own and reports the result only through its exit
        // code.
        if (children[c] == 0) {
            bool ok = true;
            {
                RegStore store(path);
                for (int i = 0; i < kPerProcess && ok; ++i) {
                    // Both write the same key, a transaction per value, interleaved.
                    RegKey key(&store);
                    ok = key.Open(Sub("Shared"), true);
                    key.PutDword(QStringLiteral("p%1_%2").arg(c).arg(i), quint32(i));
                    // Any failed open or commit ends the loop and makes the child exit with 1.
                    ok = key.Close() && ok;
                }
            }
            // _exit leaves at once, without running the test framework's exit handlers in the
            // child.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        // Both children must finish and exit with 0 before the store is checked.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegStore store(path);
    const auto values = store.Values(Sub("Shared"));
    // 2 × 150 = 300 values, and every name is distinct, so any lost commit shows as a smaller
    // count.
    EXPECT_EQ(values.size(), size_t(2 * kPerProcess));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_TRUE(store.Value(Sub("Shared"), QStringLiteral("p%1_%2").arg(c).arg(i)));
}

TEST(RegStore, DamagedDatabaseIsMovedAsideAndKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.db"));
    // 30 bytes repeated 200 times gives a 6000-byte file that is not a database.
    const QByteArray garbage = QByteArray("this is not a database at all ").repeated(200);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // The store must still open, having moved the bad file aside and started a new database.
    RegStore store(path);
    ASSERT_TRUE(store.IsOpen());
    ASSERT_FALSE(store.MovedAsidePath().isEmpty());
    QFile kept(store.MovedAsidePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The moved file is kept byte for byte.
    EXPECT_EQ(kept.readAll(), garbage);
    // The fresh database works.
    RegKey key(&store);
    ASSERT_TRUE(key.Open(Sub("After"), true));
    key.PutDword(QStringLiteral("v"), 1);
    EXPECT_TRUE(key.Close());

    // A good database is left where it is.
    RegStore again(path);
    // An empty path means nothing was moved.
    EXPECT_TRUE(again.MovedAsidePath().isEmpty());
    EXPECT_TRUE(again.KeyExists(Sub("After")));
}

TEST(RegStore, DatabaseWithBrokenPagesIsMovedAside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.db"));
    {
        RegStore store(path);
        RegKey key(&store);
        ASSERT_TRUE(key.Open(Sub("Big"), true));
        // 400 values of 100 characters each make the file larger than 8192 bytes, so it spans
        // several pages.
        for (int i = 0; i < 400; ++i) key.PutStr(QStringLiteral("v%1").arg(i), QString(100, QLatin1Char('x')));
        ASSERT_TRUE(key.Close());
    }
    {
        // Keep the header, overwrite the pages after it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 8192);
        // The first 4096 bytes, which hold the header, are left as written.
        f.seek(4096);
        f.write(QByteArray(int(f.size() - 4096), '\x5a'));
    }
    RegStore store(path);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_FALSE(store.MovedAsidePath().isEmpty());
    // The new database starts empty; nothing is carried over from the broken one.
    EXPECT_FALSE(store.KeyExists(Sub("Big")));
}

TEST(RegStore, UserStoreLivesUnderTheConfigFolder) {
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") +
                             QStringLiteral("/Quorvane/Veltrane/registry.db");
    // The test entry point sets XDG_CONFIG_HOME to a temporary folder, and the store file sits
    // below it in the program's own folder.
    EXPECT_EQ(RegStore::DefaultUserDbPath(), expected);
    EXPECT_TRUE(expected.startsWith(QDir::tempPath()));  // never the real user's
}

}  // namespace

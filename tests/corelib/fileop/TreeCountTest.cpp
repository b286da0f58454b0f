// The one count of a tree behind the engine's totals and the Properties dialog.
#include "corelib/fileop/TreeCount.h"

#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

class TreeCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // top/a (3 bytes), top/sub/c (7), top/sub/deeper/, top/sub/loop -> "." (1),
        // top/pipe (a FIFO), and a folder of 300 levels.
        Write("top/a", "123");
        Write("top/sub/c", "1234567");
        ASSERT_TRUE(QDir().mkpath(Path("top/sub/deeper")));
        ASSERT_EQ(::symlink(".", Native("top/sub/loop").constData()), 0);
        ASSERT_EQ(::mkfifo(Native("top/pipe").constData(), 0600), 0);
        QString deep = QStringLiteral("deep");
        for (int i = 0; i < 300; ++i) deep += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(Path(deep.toUtf8().constData())));
    }
    QString Path(const char* rel) const { return m_tmp.filePath(QString::fromUtf8(rel)); }
    QByteArray Native(const char* rel) const { return QFile::encodeName(Path(rel)); }
    void Write(const char* rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
        QFile f(Path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir m_tmp;
};

TEST_F(TreeCountTest, CountsWhatIsThereWithoutFollowingLinks) {
    const struct {
        const char* what;
        bool below;  // CountBelow rather than CountItem
        quint64 files, folders, bytes, dataBytes, unreadable;
    } cases[] = {
        {"top/a", false, 1, 0, 3, 3, 0},
        {"top/sub/loop", false, 1, 0, 1, 0, 0},  // the link itself
        {"top", false, 4, 3, 11, 10, 0},         // a, c, loop, pipe; top, sub, deeper
        {"top", true, 4, 2, 11, 10, 0},          // without top itself
        {"top/sub", true, 2, 1, 8, 7, 0},
        {"deep", false, 0, 301, 0, 0, 0},        // deeper than a walk should recurse
        {"missing", false, 0, 0, 0, 0, 1},
        {"missing", true, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.below ? " below" : ""));
        TreeCount t;
        const QByteArray path = Native(c.what);
        EXPECT_TRUE(c.below ? CountBelow(AT_FDCWD, path, &t) : CountItem(AT_FDCWD, path, &t));
        EXPECT_EQ(t.files, c.files);
        EXPECT_EQ(t.folders, c.folders);
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.dataBytes, c.dataBytes);
        EXPECT_EQ(t.unreadable, c.unreadable);
        EXPECT_EQ(t.Items(), c.files + c.folders);
    }

    // Relative to an open folder, as the engine counts.
    const UniqueFd dir(::open(Native("top").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid());
    TreeCount t;
    EXPECT_TRUE(CountItem(dir.get(), "sub", &t));
    EXPECT_EQ(t.Items(), 4u);
    EXPECT_EQ(t.dataBytes, 7u);
}

TEST_F(TreeCountTest, StepSeesTheTotalsGrowAndCanStop) {
    TreeCount t;
    quint64 steps = 0, lastItems = 0;
    bool grew = true;
    EXPECT_TRUE(CountItem(AT_FDCWD, Native("top"), &t, [&](const TreeCount& sofar) {
        grew = grew && sofar.Items() + sofar.unreadable > lastItems;
        lastItems = sofar.Items() + sofar.unreadable;
        ++steps;
        return true;
    }));
    EXPECT_TRUE(grew);
    EXPECT_EQ(steps, t.Items());

    // Stopped after the third item: nothing more is looked at.
    TreeCount partial;
    int left = 3;
    EXPECT_FALSE(CountItem(AT_FDCWD, Native("deep"), &partial,
                           [&](const TreeCount&) { return --left > 0; }));
    EXPECT_EQ(partial.Items(), 3u);
}

}  // namespace

#include "corelib/RunFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Launch {
    QString program;
    QStringList args;
    QString workingDir;
};

class RunFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLauncher([this](const QString& p, const QStringList& a, const QString& wd) {
            launched.push_back({p, a, wd});
            return true;
        });
    }
    void TearDown() override { SetLauncher({}); }

    QString Make(const char* name, const QByteArray& content, bool executable) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        f.close();
        if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    std::vector<Launch> launched;
};

TEST_F(RunFileTest, ProgramsRunDirectlyOtherFilesOpenWithTheirApplication) {
    const struct {
        const char* name;
        QByteArray content;
        bool executable;
        bool runsItself;
    } cases[] = {
        {"script.sh", "#!/bin/sh\necho hi\n", true, true},
        {"tool", QByteArray("\x7f" "ELF\2\1\1", 7), true, true},
        {"notes.txt", "text", false, false},
        {"data with x bit.bin", "PK\3\4", true, false},  // executable bit alone is not enough
        {"script not executable.sh", "#!/bin/sh\n", false, false},
        {"-rf", "text", false, false},
        {"it's a \"name\"; rm -rf ~", "text", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        const QString path = Make(c.name, c.content, c.executable);
        QString error;
        ASSERT_TRUE(RunFile(path, dir.path(), &error)) << error.toStdString();
        ASSERT_EQ(launched.size(), 1u);
        if (c.runsItself) {
            EXPECT_EQ(launched[0].program, path);
            EXPECT_TRUE(launched[0].args.isEmpty());
        } else {
            EXPECT_EQ(launched[0].program, QStringLiteral("xdg-open"));
            // One argument, absolute: never an option, never split.
            EXPECT_EQ(launched[0].args, QStringList{path});
        }
        EXPECT_EQ(launched[0].workingDir, dir.path());
    }
}

TEST_F(RunFileTest, RelativeNamesAreTakenInTheWorkingFolder) {
    Make("-x", "text", false);
    ASSERT_TRUE(RunFile(QStringLiteral("-x"), dir.path()));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].args, QStringList{dir.filePath(QStringLiteral("-x"))});
}

TEST_F(RunFileTest, FailuresGiveTheSystemsReason) {
    QString error;
    EXPECT_FALSE(RunFile(dir.filePath(QStringLiteral("missing")), dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(launched.empty());

    SetLauncher([](const QString&, const QStringList&, const QString&) {
        errno = EACCES;
        return false;
    });
    error.clear();
    EXPECT_FALSE(RunFile(Make("a.txt", "x", false), dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace

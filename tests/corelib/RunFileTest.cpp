/*
 * Tests RunFile, which either runs a file directly or hands it to an opener program. The process
 * launcher is replaced with a recorder through SetLauncher: SetUp installs a recorder that notes
 * each request and reports success, and TearDown clears it. Tests that need a real launch clear
 * the launcher themselves. The last test also swaps the opener with SetOpenerProgram, resets it
 * with an empty value, and receives the opener's later failure through a callback.
 */
#include "corelib/RunFile.h"

#include "corelib/Msg.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <mutex>
#include <unistd.h>

namespace {

// One recorded launch: the program, its argument list and the folder it was started in.
struct Launch {
    QString program;
    QStringList args;
    QString workingDir;
};

class RunFileTest : public ::testing::Test {
protected:
    // The recorder appends every request to launched and returns true, so no process starts and
    // each test inspects what would have run.
    void SetUp() override {
        SetLauncher([this](const QString& p, const QStringList& a, const QString& wd) {
            launched.push_back({p, a, wd});
            return true;
        });
    }
    void TearDown() override { SetLauncher({}); }

    // Writes content to name inside the temporary folder and, if asked, adds the owner execute
    // bit. It returns the full path, which is what RunFile is then given.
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
    // runsItself holds only where the execute bit is set and the content is a program, either a #!
    // script or the ELF magic. The bit on other content, or a script without the bit, goes to the
    // opener instead.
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
        // Cleared per case so that the size check sees only this case's launch.
        launched.clear();
        const QString path = Make(c.name, c.content, c.executable);
        QString error;
        ASSERT_TRUE(RunFile(path, dir.path(), &error)) << error.toStdString();
        ASSERT_EQ(launched.size(), 1u);
        if (c.runsItself) {
            EXPECT_EQ(launched[0].program, path);
            EXPECT_TRUE(launched[0].args.isEmpty());
        } else {
            // Names that begin with '-' or hold quotes, semicolons and spaces reach the opener as
            // one absolute path, so they can be neither read as an option nor split apart.
            EXPECT_EQ(launched[0].program, QStringLiteral("xdg-open"));
            // One argument, absolute: never an option, never split.
            EXPECT_EQ(launched[0].args, QStringList{path});
        }
        EXPECT_EQ(launched[0].workingDir, dir.path());
    }
}

// A relative name is joined to the working folder before launching, so "-x" becomes <dir>/-x and
// is never passed bare.
TEST_F(RunFileTest, RelativeNamesAreTakenInTheWorkingFolder) {
    Make("-x", "text", false);
    ASSERT_TRUE(RunFile(QStringLiteral("-x"), dir.path()));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].args, QStringList{dir.filePath(QStringLiteral("-x"))});
}

TEST_F(RunFileTest, FailuresGiveTheSystemsReason) {
    QString error;
    // A missing file fails before any launch. A launcher that returns false with errno set must
    // also produce a non-empty error text.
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

// A link loop says so; the reason is not lost on the way to "no such file".
TEST_F(RunFileTest, ALinkLoopIsReportedAsOne) {
    const QByteArray loop = QFile::encodeName(dir.filePath(QStringLiteral("loop")));
    // A symlink that points at its own path makes resolving it fail with ELOOP. The error must be
    // exactly the system text for ELOOP.
    ASSERT_EQ(::symlink(loop.constData(), loop.constData()), 0);
    QString error;
    EXPECT_FALSE(RunFile(QFile::decodeName(loop), dir.path(), &error));
    EXPECT_EQ(error, SystemErrorText(ELOOP));
    EXPECT_TRUE(launched.empty());
}

// The real opener is watched: what it says when it fails reaches the caller, who was
// already told that the opener started.
TEST_F(RunFileTest, AFailingOpenerIsReportedWithItsReason) {
    // Clearing the launcher restores the real one, so the opener script below is actually
    // executed.
    SetLauncher({});
    const struct {
        const char* script;
        int status;
        bool noApplication;
        const char* reasonHas;
    } cases[] = {
        {"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", 3, true, "no method available"},
        {"exit 4", 4, false, "could not open it"},
        {"echo 'xdg-open: file does not exist' >&2; exit 2", 2, false, "file does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case writes an executable shell script as the opener. Its stderr line and exit
        // status are what the failure callback must report.
        const QString opener = Make("opener.sh", QByteArray("#!/bin/sh\n") + c.script + "\n", true);
        SetOpenerProgram(opener);
        // The callback fires after RunFile has already returned true. The result is therefore
        // shared through a shared_ptr, so it outlives this scope, and is guarded by a mutex for
        // access from whichever thread reports it.
        struct Result {
            std::mutex m;
            std::optional<OpenFailure> failure;
        };
        auto result = std::make_shared<Result>();
        QString error;
        const QString doc = Make("doc.odd", "x", false);
        ASSERT_TRUE(RunFile(doc, dir.path(), &error, [result](const OpenFailure& f) {
            std::lock_guard lock(result->m);
            result->failure = f;
        })) << error.toStdString();
        // qWaitFor processes events and polls for up to 10000 ms until the callback has stored a
        // failure.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            std::lock_guard lock(result->m);
            return result->failure.has_value();
        }, 10000));
        std::lock_guard lock(result->m);
        // noApplication is expected only where the opener says no method is available. The reason
        // is taken from the opener's stderr, or is a generic text when stderr is empty, as with
        // exit 4.
        EXPECT_EQ(result->failure->exitStatus, c.status);
        EXPECT_EQ(result->failure->noApplication, c.noApplication);
        EXPECT_TRUE(result->failure->reason.contains(QLatin1String(c.reasonHas))) << result->failure->reason.toStdString();
    }
    SetOpenerProgram({});

    // An opener that cannot even start fails at once.
    SetOpenerProgram(dir.filePath(QStringLiteral("no-such-opener")));
    QString error;
    EXPECT_FALSE(RunFile(Make("b.txt", "x", false), dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    SetOpenerProgram({});
}

}  // namespace

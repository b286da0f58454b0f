/*
 * Gives tests of desktop entries and file associations a private XDG tree and launcher. SetUp
 * builds data, configuration, system and program folders in a temporary directory and points the
 * XDG variables and PATH at them. Set keeps each variable's value from before the test, so
 * TearDown can restore or unset it once the launcher is removed. Tests add entries with App,
 * programs with MakeProgram and other files with Write, then read the calls from launched. Setting
 * launchError makes the recorded launch report failure with that errno.
 */
#pragma once

// A temporary XDG layout for tests of desktop entries and associations: data and
// configuration folders, a PATH of its own, and a launcher that records instead of
// starting anything.

#include "corelib/AppDatabase.h"
#include "corelib/RunFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One call as the recording launcher received it.
struct Launch {
    QString program;
    QStringList args;
    QString workingDir;
};

class XdgApps : public ::testing::Test {
protected:
    // mimeDir is static, so it is looked up once per process, before any test changes the
    // variables.
    void SetUp() override {
        // Found before the variables change: the type database stays reachable through
        // a link in the temporary data folders.
        static const QString mimeDir =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                   QStandardPaths::LocateDirectory);
        ASSERT_TRUE(root.isValid());
        for (const char* d : {"data/applications", "config", "etc", "sys1/applications",
                              "sys2/applications", "bin", "work"})
            QDir().mkpath(Path(d));
        // Without a type database the link is skipped and sys2 holds only its applications folder.
        if (!mimeDir.isEmpty()) QFile::link(mimeDir, Path("sys2/mime"));
        Set("XDG_DATA_HOME", Path("data"));
        Set("XDG_CONFIG_HOME", Path("config"));
        Set("XDG_CONFIG_DIRS", Path("etc"));
        // Under the XDG rules sys1 comes first, so its entries take precedence over those in sys2.
        Set("XDG_DATA_DIRS", Path("sys1") + ':' + Path("sys2"));
        Set("XDG_CURRENT_DESKTOP", QStringLiteral("Test"));
        // Programs made in bin are found before the system ones; /usr/bin and /bin stay on the
        // path so scripts can still run.
        Set("PATH", Path("bin") + QStringLiteral(":/usr/bin:/bin"));
        // {} is a null QString, which Set turns into unsetting the variable, so the host's
        // terminal and locale settings cannot reach the results.
        Set("TERMINAL", {});
        Set("LC_ALL", {});
        Set("LC_MESSAGES", {});
        Set("LANG", {});
        // Each call is recorded, then errno is set to launchError; for example, launchError =
        // ENOENT makes the launch fail with ENOENT.
        SetLauncher([this](const QString& p, const QStringList& a, const QString& wd) {
            launched.push_back({p, a, wd});
            errno = launchError;
            return launchError == 0;
        });
    }
    void TearDown() override {
        // The launcher is removed first, because it captures this fixture.
        SetLauncher({});
        // A name saved as nullopt was unset before the test and is unset again.
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

    QString Path(const char* rel) const { return root.filePath(QString::fromUtf8(rel)); }

    void Set(const char* name, const QString& value) {
        // Only the first Set of a name records the old value, so repeated Sets still restore the
        // value from before the test.
        if (!saved.count(name))
            saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                          : std::nullopt;
        // A null string unsets the variable, while an empty but non-null string sets it to empty.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }

    void Write(const char* rel, const QByteArray& content) {
        const QString path = Path(rel);
        // Parent folders are created first, so a path like "sys1/applications/x/y.desktop" can be
        // written directly.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << rel;
        f.write(content);
    }

    // Exec is the lower-cased name with spaces turned into dashes, followed by %F; "Text Editor"
    // gives "Exec=text-editor %F". extra is appended after the MimeType line.
    void App(const char* rel, const char* name, const char* mime, const QByteArray& extra = {}) {
        Write(rel, QByteArray("[Desktop Entry]\nType=Application\nName=") + name +
                       "\nExec=" + QByteArray(name).toLower().replace(' ', '-') +
                       " %F\nMimeType=" + mime + "\n" + extra);
    }

    QString MakeProgram(const char* rel) {
        Write(rel, "#!/bin/sh\n");
        // Owner execute permission lets a PATH lookup treat the script as a program; the absolute
        // path is returned.
        QFile::setPermissions(
            Path(rel), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return Path(rel);
    }

    static QStringList Ids(const QList<DesktopApp>& apps) {
        QStringList ids;
        for (const DesktopApp& a : apps) ids << a.id;
        return ids;
    }

    QTemporaryDir root;
    std::map<std::string, std::optional<QByteArray>> saved;
    std::vector<Launch> launched;
    // Zero makes every recorded launch succeed.
    int launchError = 0;
};

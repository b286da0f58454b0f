/*
 * Checks the user-dirs parser and the special-folder lookups built from the process environment.
 * ParseUserDirs takes text and a home path and needs no files. SpecialFoldersEnv points HOME and
 * the XDG variables at a temporary home and saves their old values. After changing the environment
 * or writing user-dirs.dirs, a test must call ReloadNsContext, because SpecialFolderPath,
 * SpecialFolderPidl, SpecialFolderName and CurrentNsContext read the loaded context. TearDown
 * restores the variables and reloads, so later tests see the real environment again.
 */
#include "corelib/ns/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SpecialFolders, ParsesUserDirsText) {
    const QByteArray text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
        "XDG_MUSIC_DIR=\"Music\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$x\"\n"
        "XDG_TEMPLATES_DIR=\"$HOMEX/t\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/unclosed\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/dl\xff\"\n"
        "not a line\n";
    // Only "$HOME" followed by '/' or the closing quote expands. A trailing slash is dropped, and
    // \" and \$ lose their backslash. Relative values and unclosed quotes are left out, and bytes
    // that are not text are kept as they are.
    const QHash<QByteArray, QByteArray> dirs = ParseUserDirs(text, "/home/ann");
    const struct {
        const char* name;
        QByteArray value;  // empty: left out
    } cases[] = {
        {"XDG_DESKTOP_DIR", "/home/ann/Desktop"},
        {"XDG_DOCUMENTS_DIR", "/srv/docs"},
        {"XDG_MUSIC_DIR", {}},  // relative
        {"XDG_VIDEOS_DIR", "/home/ann"},
        {"XDG_PICTURES_DIR", "/home/ann/My \"Pics\" $x"},
        {"XDG_TEMPLATES_DIR", {}},  // "$HOMEX" is no "$HOME"
        {"XDG_PUBLICSHARE_DIR", {}},
        {"XDG_DOWNLOAD_DIR", QByteArray("/home/ann/dl\xff")},
    };
    // value() gives an empty array for a left-out key, so an empty expected value checks that the
    // key is absent.
    for (const auto& c : cases) EXPECT_EQ(dirs.value(c.name), c.value) << c.name;
}

// A temporary home and configuration folder for the context read from the environment.
class SpecialFoldersEnv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // Records whether each variable was set, because unset and set-to-empty are restored
        // differently.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const char* old = std::getenv(name);
            m_saved.append({name, old ? QByteArray(old) : QByteArray(), old != nullptr});
        }
        m_home = QFile::encodeName(m_tmp.path()) + "/home";
        QDir().mkpath(QFile::decodeName(m_home + "/.config"));
        setenv("HOME", m_home.constData(), 1);
        // Unset rather than set to a path, so the fallback to $HOME/.config is what gets
        // exercised.
        unsetenv("XDG_CONFIG_HOME");  // so that the $HOME/.config default is used
        setenv("XDG_DATA_HOME", QByteArray(m_home + "/data").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QByteArray(m_home + "/run").constData(), 1);
    }
    void TearDown() override {
        for (const Saved& s : m_saved) {
            if (s.set) setenv(s.name, s.value.constData(), 1);
            else unsetenv(s.name);
        }
        // Reloads after restoring, so the context built from the temporary home does not leak into
        // other tests.
        ReloadNsContext();
    }
    void WriteUserDirs(const QByteArray& text) {
        QFile f(QFile::decodeName(m_home + "/.config/user-dirs.dirs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString Home(const char* rest = "") const { return QFile::decodeName(m_home + rest); }

    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir m_tmp;
    QList<Saved> m_saved;
    QByteArray m_home;
};

TEST_F(SpecialFoldersEnv, FoldersFollowUserDirsAndFallBackWithoutThem) {
    // With no user-dirs file yet, Desktop and Documents fall back to those names under HOME.
    ReloadNsContext();
    EXPECT_EQ(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY), Home("/Desktop"));
    EXPECT_EQ(SpecialFolderPath(CSIDL_PERSONAL), Home("/Documents"));

    WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/srv/Dokumente\"\n");
    ReloadNsContext();
    const struct {
        int csidl;
        QString path;
        std::optional<PIDL> pidl;
        const char* name;
    } cases[] = {
        {CSIDL_DESKTOP, {}, PIDL(), "Desktop"},
        {CSIDL_PERSONAL, QStringLiteral("/srv/Dokumente"), PIDL::FromPath(QStringLiteral("/srv/Dokumente")), "Documents"},
        {CSIDL_BITBUCKET, {}, PIDL::Trash(), "Trash"},
        {CSIDL_DESKTOPDIRECTORY, Home("/Schreibtisch"), PIDL::FromPath(Home("/Schreibtisch")), "Desktop"},
        {CSIDL_DRIVES, {}, PIDL::Computer(), "Computer"},
        {CSIDL_NETWORK, {}, PIDL::Network(), "Network"},
        {CSIDL_PROFILE, Home(), PIDL::FromPath(Home()), "Home"},
        {1, {}, std::nullopt, ""},  // the Internet folder has no stand-in
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpecialFolderPath(c.csidl), c.path) << c.csidl;
        EXPECT_EQ(SpecialFolderPidl(c.csidl), c.pidl) << c.csidl;
        EXPECT_EQ(SpecialFolderName(c.csidl), QString::fromUtf8(c.name)) << c.csidl;
        if (c.pidl) {
            EXPECT_TRUE(c.pidl->IsSpecialFolder(c.csidl)) << c.csidl;
        }
    }
    // IsSpecialFolder needs an exact match: neither home nor a path below the desktop folder
    // counts as the desktop folder.
    EXPECT_FALSE(PIDL::FromPath(Home()).IsSpecialFolder(CSIDL_DESKTOPDIRECTORY));
    EXPECT_FALSE(PIDL::FromPath(Home("/Schreibtisch/x")).IsSpecialFolder(CSIDL_DESKTOPDIRECTORY));
    EXPECT_FALSE(PIDL().IsSpecialFolder(1));

    // The data and runtime folders come straight from XDG_DATA_HOME and XDG_RUNTIME_DIR.
    const std::shared_ptr<const NsContext> context = CurrentNsContext();
    EXPECT_EQ(context->dirs.dataHome, m_home + "/data");
    EXPECT_EQ(context->dirs.runtimeDir, m_home + "/run");
}

}  // namespace

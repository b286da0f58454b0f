// Test entry point: every test process runs with a temporary home, configuration and
// runtime folder, so that no test can read or write the real user's settings.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vltrn-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char* sub : {"/home", "/config", "/runtime", "/data", "/cache", "/state"})
        QDir().mkpath(home.path() + QLatin1String(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto set = [&root](const char* name, const char* sub) {
        setenv(name, QByteArray(root + sub).constData(), 1);
    };
    set("HOME", "/home");
    set("XDG_CONFIG_HOME", "/config");
    set("XDG_RUNTIME_DIR", "/runtime");
    set("XDG_DATA_HOME", "/data");
    set("XDG_CACHE_HOME", "/cache");
    set("XDG_STATE_HOME", "/state");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

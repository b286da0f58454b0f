// Times the core library's work headless. Usage: vltrn-bench <what> [args]
//   registry [N]   write N values in one key, read them back, export and import them
#include "corelib/OptsFile.h"
#include "platform/RegFile.h"
#include "platform/RegKey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

int BenchRegistry(int n) {
    QTemporaryDir dir;
    RegStore store(dir.filePath(QStringLiteral("registry.db")));
    QTextStream out(stdout);
    QElapsedTimer t;

    t.start();
    {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"), true);
        for (int i = 0; i < n; ++i) key.PutDword(QStringLiteral("Value%1").arg(i), quint32(i));
    }
    out << "write " << n << " values, one transaction: " << t.elapsed() << " ms\n";

    t.restart();
    for (int i = 0; i < 200; ++i) {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"), true);
        key.PutDword(QStringLiteral("Value%1").arg(i), quint32(i + 1));
    }
    out << "write 200 values, a transaction each: " << t.elapsed() << " ms\n";

    t.restart();
    quint64 sum = 0;
    {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"));
        for (int i = 0; i < n; ++i) sum += key.GetDword(QStringLiteral("Value%1").arg(i));
    }
    out << "read " << n << " values: " << t.elapsed() << " ms (sum " << sum << ")\n";

    const QString file = dir.filePath(QStringLiteral("bench.opt"));
    t.restart();
    DoExportOpts(file, &store);
    out << "export: " << t.elapsed() << " ms\n";
    t.restart();
    RegStore other(dir.filePath(QStringLiteral("other.db")));
    DoImportOpts(file, true, &other);
    out << "import: " << t.elapsed() << " ms\n";
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("registry"))
        return BenchRegistry(args.size() >= 3 ? args[2].toInt() : 10000);
    QTextStream(stderr) << "usage: vltrn-bench registry [N]\n";
    return 2;
}

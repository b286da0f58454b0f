// Quick Find and Find Files, headless:
//   vltrn-bench find-text [-i] TEXT FOLDER
//                  the text in every file under FOLDER (-i: case ignored as Quick Find
//                  folds it); prints path:occurrences for each file with a match
//   vltrn-bench find-files MASK FOLDER
//                  names matching MASK under FOLDER; prints their paths
// The time goes to stderr. The result limit is lifted so that every match counts.
#include "corelib/search/QuickFind.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

int BenchFind(int argc, char** argv) {
    const bool text = std::strcmp(argv[1], "find-text") == 0;
    int at = 2;
    const bool ignoreCase = text && at < argc && std::strcmp(argv[at], "-i") == 0;
    if (ignoreCase) ++at;
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: vltrn-bench find-text [-i] TEXT FOLDER | find-files MASK FOLDER\n");
        return 2;
    }
    QuickFind::Params p;
    p.mode = text ? QuickFind::Mode::QuickFind : QuickFind::Mode::FindFiles;
    p.folderPath = QFile::decodeName(argv[at + 1]);
    if (text) {
        p.findText = QString::fromLocal8Bit(argv[at]);
        p.matchCase = !ignoreCase;
    } else {
        p.inclFiles = QString::fromLocal8Bit(argv[at]);
    }
    p.limit = 0xFFFFFFFFu;
    QElapsedTimer t;
    t.start();
    std::vector<QuickFind::Item> items;
    const QuickFind::Counts c = QuickFind::RunBlocking(p, &items);
    const qint64 ms = t.elapsed();
    QByteArray out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QuickFind::Item& item = items[i];
        if (item.kind != QuickFind::kFound) continue;
        if (!text) {
            out += QFile::encodeName(item.path) + '\n';
            continue;
        }
        // The last match of a file carries its count.
        if (i + 1 < items.size() && items[i + 1].kind == QuickFind::kFound && items[i + 1].path == item.path) continue;
        out += QFile::encodeName(item.path) + ':' + QByteArray::number(item.occurrence + 1) + '\n';
    }
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    std::fprintf(stderr, "%u matches in %u files, %u files searched, %u skipped, %lld ms\n", c.matches, c.files,
                 c.searched, c.skipped, static_cast<long long>(ms));
    return 0;
}

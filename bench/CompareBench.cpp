// The comparisons of the core library, headless:
//   vltrn-bench compare FILE1 FILE2
//                  byte comparison as Compare Files makes it; exit 0 when the contents
//                  are the same, 1 when they differ, 2 on trouble (as cmp)
//   vltrn-bench compare-folders [--content] DIR1 DIR2
//                  Compare Folders with its default choices and subfolders; --content
//                  also reads files of the same size. Prints the items that differ on
//                  each side; exit 0 when none do, 1 when some do, 2 on trouble
#include "corelib/compare/ByteCompare.h"
#include "corelib/compare/FolderCompare.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

int BenchCompareFiles(const char* one, const char* two) {
    QElapsedTimer t;
    t.start();
    const compare::ByteDiff d = compare::CompareBytes(QByteArray(one), QByteArray(two));
    const qint64 ms = t.elapsed();
    using O = compare::ByteDiff::Outcome;
    switch (d.outcome) {
        case O::Equal:
            std::fprintf(stderr, "same (up to the shorter file), %lld ms\n", static_cast<long long>(ms));
            return 0;
        case O::Differ:
            std::fprintf(stderr, "differ at byte %lld, %lld ms\n", static_cast<long long>(d.offset),
                         static_cast<long long>(ms));
            return 1;
        default:
            std::fprintf(stderr, "cannot compare: %s\n", std::strerror(d.error));
            return 2;
    }
}

int BenchCompareFolders(const char* one, const char* two, bool content) {
    compare::FolderCompareOptions o;
    o.contents = content;
    QElapsedTimer t;
    t.start();
    const compare::FolderCompareResult r = compare::CompareFolders(QByteArray(one), QByteArray(two), o);
    const qint64 ms = t.elapsed();
    if (r.error) {
        std::fprintf(stderr, "cannot read %s: %s\n", r.errorInActive ? one : two, std::strerror(r.error));
        return 2;
    }
    for (const QByteArray& n : r.active) std::printf("< %s\n", n.constData());
    for (const QByteArray& n : r.passive) std::printf("> %s\n", n.constData());
    std::fprintf(stderr, "%lld and %lld top-level items differ, %lld ms\n", static_cast<long long>(r.active.size()),
                 static_cast<long long>(r.passive.size()), static_cast<long long>(ms));
    return r.active.isEmpty() && r.passive.isEmpty() ? 0 : 1;
}

}  // namespace

int BenchCompare(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return BenchCompareFiles(argv[2], argv[3]);
    if (std::strcmp(argv[1], "compare-folders") == 0) {
        if (argc == 4) return BenchCompareFolders(argv[2], argv[3], false);
        if (argc == 5 && std::strcmp(argv[2], "--content") == 0) return BenchCompareFolders(argv[3], argv[4], true);
    }
    std::fprintf(stderr, "usage: vltrn-bench compare FILE1 FILE2 | compare-folders [--content] DIR1 DIR2\n");
    return 2;
}

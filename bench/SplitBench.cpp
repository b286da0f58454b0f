// Split and Merge, headless:
//   vltrn-bench split [-n] FILE SIZE FOLDER   segments of SIZE bytes (K, M, G: 1024-based)
//                                             in FOLDER, with the .crc file (-n: without)
//   vltrn-bench merge FIRST-SEGMENT TARGET    the series of FIRST-SEGMENT into TARGET,
//                                             checked against its .crc when there is one
// Nobody is asked anything: an existing segment or target is left alone. Prints how long
// it took; exits 0 only when everything was done.
#include "corelib/fileop/SplitMerge.h"

#include "BenchArgs.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

quint64 ParseSize(const char* text) {
    char* end = nullptr;
    quint64 n = std::strtoull(text, &end, 10);
    switch (end ? *end : 0) {
        case 'K': case 'k': n <<= 10; break;
        case 'M': case 'm': n <<= 20; break;
        case 'G': case 'g': n <<= 30; break;
        default: break;
    }
    return n;
}

int Usage() {
    std::fprintf(stderr, "usage: vltrn-bench split [-n] FILE SIZE FOLDER | merge FIRST-SEGMENT TARGET\n");
    return 2;
}

}  // namespace

int BenchSplit(int argc, char** argv) {
    const bool merge = std::strcmp(argv[1], "merge") == 0;
    int i = 2;
    splitmerge::Options o;
    o.merge = merge;
    if (!merge && i < argc && std::strcmp(argv[i], "-n") == 0) {
        o.checksum = false;
        ++i;
    }
    if (argc - i != (merge ? 2 : 3)) return Usage();
    const QByteArray source = Absolute(argv[i]);
    const qsizetype slash = source.lastIndexOf('/');
    FileOpData d;
    d.kind = merge ? FileOp::Merge : FileOp::Split;
    d.srcFolder = slash == 0 ? QByteArray("/") : source.left(slash);
    d.names = {source.mid(slash + 1)};
    d.nameMask = "*.*";
    if (merge) {
        const QByteArray target = Absolute(argv[i + 1]);
        const qsizetype s = target.lastIndexOf('/');
        d.destination = s == 0 ? QByteArray("/") : target.left(s);
        d.nameMask = target.mid(s + 1);
    } else {
        o.segmentSize = ParseSize(argv[i + 1]);
        d.destination = Absolute(argv[i + 2]);
    }
    splitmerge::Report report;
    QElapsedTimer clock;
    clock.start();
    const bool ok = splitmerge::DoWork(d, o, &report, nullptr, nullptr);
    const qint64 ms = clock.elapsed();
    for (const QString& p : report.problems) std::fprintf(stderr, "%s\n", qPrintable(p));
    for (const auto& v : report.verified)
        std::printf("%s: checksum %s\n", v.target.constData(), v.matched ? "matches" : "DOES NOT MATCH");
    std::printf("%s: %zu file(s) made in %lld ms\n", merge ? "merge" : "split", report.made.size(), (long long)ms);
    return ok ? 0 : 1;
}

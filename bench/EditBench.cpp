// The Quick Editor's document, headless:
//   vltrn-bench edit-load FILE   read, detect and decode FILE, then put the text into a
//                                plain-text document as the editor window does
//   vltrn-bench edit-save FILE   load as above, then encode the text and save it over
//                                FILE through the safe save (the bytes stay the same)
// Prints the time of each step, the format found and the peak memory against the file
// size.
#include "corelib/TextFile.h"
#include "tools/DlgQuickEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

long PeakRssKiB() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int BenchEdit(int argc, char** argv) {
    const bool save = argc == 3 && std::strcmp(argv[1], "edit-save") == 0;
    if (argc != 3 || (!save && std::strcmp(argv[1], "edit-load") != 0)) {
        std::fprintf(stderr, "usage: vltrn-bench edit-load FILE | edit-save FILE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    const long rssStart = PeakRssKiB();

    QElapsedTimer t;
    t.start();
    // In pieces, as the editor window reads.
    KvFile::ReadResult r = KvFile::ReadText(path, KvFile::kFmtUnknown, u'.', {}, CQEditBox::kLoadPieceBytes);
    const qint64 readMs = t.elapsed();
    if (r.error) {
        std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(r.error));
        return 1;
    }
    const qint64 size = QFile(path).size();

    t.restart();
    QTextDocument doc;
    doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
    CQEditBox::FillDocument(&doc, &r.pieces);
    const qint64 docMs = t.elapsed();

    std::printf("file: %lld bytes, format %s%s, %lld lines\n", size,
                qPrintable(KvFile::TextFmtName(r.info.fmt)), r.info.bom ? " with BOM" : "",
                static_cast<long long>(doc.blockCount()));
    std::printf("read + decode: %lld ms\n", readMs);
    std::printf("into the document: %lld ms\n", docMs);

    if (save) {
        t.restart();
        // The text as the window takes it back from the document.
        QString text = doc.toRawText();
        text.replace(QChar::ParagraphSeparator, u'\n');
        const qint64 takeMs = t.elapsed();
        t.restart();
        const KvFile::Encoded e = KvFile::EncodeText(text, r.info);
        const qint64 encodeMs = t.elapsed();
        t.restart();
        const int err = KvFile::WriteTextFile(path, e.bytes);
        const qint64 writeMs = t.elapsed();
        if (err) {
            std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(err));
            return 1;
        }
        std::printf("text from the document: %lld ms\n", takeMs);
        std::printf("encode: %lld ms%s\n", encodeMs, e.lossy ? " (lossy)" : "");
        std::printf("safe save (temporary file, fsync, rename): %lld ms\n", writeMs);
        std::printf("total: %lld ms\n", readMs + docMs + takeMs + encodeMs + writeMs);
    } else {
        std::printf("total: %lld ms\n", readMs + docMs);
    }
    const long peak = PeakRssKiB();
    std::printf("peak memory: %ld MiB (%ld MiB at start), %.1f x the file\n", peak / 1024,
                rssStart / 1024, size ? double(peak - rssStart) * 1024.0 / double(size) : 0.0);
    return 0;
}

/*
 * Builds and reads the clipboard forms for a list of file paths. MakeFileClipboard writes each
 * path as a file URL into text/uri-list and the gnome list, plus plain text and, when cut, the KDE
 * mark. ReadFileClipboard takes the gnome list when present and otherwise the URI list, keeping
 * only local absolute paths as raw bytes.
 */
#include "corelib/FileClipboard.h"

#include <QFile>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

const QString kGnomeFormat = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCutFormat = QStringLiteral("application/x-kde-cutselection");

// The path of a file URL as bytes; empty for other URLs and for files on another host.
QByteArray LocalPathOf(const QByteArray& encoded) {
    // Trimming also drops the \r left when \r\n-terminated uri-list lines are split on \n.
    const QUrl url = QUrl::fromEncoded(encoded.trimmed());
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return {};
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return {};
    // Decoding to bytes rather than text keeps names that are not valid UTF-8 intact; anything not
    // starting with a slash is rejected.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return path.startsWith('/') ? path : QByteArray();
}

}  // namespace

QByteArray FileUrlOf(const QByteArray& path) { return "file://" + path.toPercentEncoding("/"); }

QMimeData* MakeFileClipboard(const QList<QByteArray>& paths, bool cut) {
    QByteArray special = cut ? "cut" : "copy";
    QByteArray uriList;
    QStringList text;
    for (const QByteArray& p : paths) {
        const QByteArray url = FileUrlOf(p);
        special += '\n' + url;
        uriList += url + "\r\n";  // the line end text/uri-list prescribes
        text << QFile::decodeName(p);
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), uriList);
    data->setData(kGnomeFormat, special);
    if (cut) data->setData(kKdeCutFormat, "1");
    data->setText(text.join(QLatin1Char('\n')));
    return data;
}

ClipboardFiles ReadFileClipboard(const QMimeData& data) {
    ClipboardFiles out;
    const QByteArray special = data.data(kGnomeFormat);
    if (!special.isEmpty()) {
        const QList<QByteArray> lines = special.split('\n');
        // Any first line other than cut means copy; lines that are not local file URLs are skipped
        // without failing the rest.
        out.cut = lines.value(0).trimmed() == "cut";
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const QByteArray p = LocalPathOf(lines[i]); !p.isEmpty()) out.paths << p;
        return out;
    }
    out.cut = data.data(kKdeCutFormat).trimmed() == "1";
    for (const QByteArray& line : data.data(QStringLiteral("text/uri-list")).split('\n')) {
        if (line.trimmed().startsWith('#')) continue;  // comments are allowed there
        if (const QByteArray p = LocalPathOf(line); !p.isEmpty()) out.paths << p;
    }
    return out;
}

#pragma once

// Text files for the Quick Editor: format detection, lossless decoding and encoding,
// and a save that never leaves a half-written file behind.
//
// The editor holds the text with '\n' line breaks and keeps a TextInfo beside it;
// EncodeText(DecodeText(bytes).text, info) gives the same bytes back for every input
// that needed no substitution. Take the text back from the edit control with
// QTextDocument::toRawText() (U+2029 -> '\n'), not toPlainText(), which turns
// U+00A0 into a space.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace KvFile {

enum TextFmt : int {
    kFmtUnknown = 0,
    kFmtAnsi = 1,       // Windows-1252 (or the 8-bit page named by TextInfo::codec), CR LF
    kFmtUnicode = 2,    // UTF-16 little-endian
    kFmtUnicodeBE = 3,  // UTF-16 big-endian
    kFmtUtf8 = 4,       // CR LF
    kFmtUtf8Unix = 5,   // LF
    kFmtUnix = 6,       // 8-bit, LF
    kFmtOther = 7
};
// "ANSI", "UNICODE", "UNICODE B.E.", "UTF-8", "UTF-8 (UNIX)", "UNIX"; "Unknown" else.
QString TextFmtName(int fmt);
bool IsKnownFmt(int fmt);  // 1-6

enum class LineEnd { CRLF, LF, CR, Mixed, None };

// What Save needs to write the bytes back.
struct TextInfo {
    int fmt = kFmtUnknown;
    bool bom = false;
    LineEnd lineEnd = LineEnd::None;
    LineEnd majority = LineEnd::None;  // the commonest style when lineEnd is Mixed
    bool substituted = false;          // NULs/undecodable bytes were replaced
    QByteArray codec;                  // 8-bit page other than 1252 (hidden option)
};

// The TextInfo for text saved in fmt (Save As with a chosen format, a new document,
// or a format of 0/7 resolved to the default): BOM and line ends as that format has
// them. Returns info unchanged when fmt is info.fmt.
TextInfo WithFormat(const TextInfo& info, int fmt);
// The TextInfo a save writes with: format 0 and 7 become defaultFmt (1-6).
TextInfo ForSave(const TextInfo& info, int defaultFmt);

// Who a file is and when it last changed: a save compares it with what the editor read.
struct FileStamp {
    bool valid = false;
    quint64 dev = 0, ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp StampOf(const struct stat& st);
// The stamp of the file path names now (links followed); not valid when there is none.
// Blocks: never on the GUI thread.
FileStamp CurrentStamp(const QString& path);

struct ReadResult {
    QString text;  // '\n' line breaks
    // With a piece size: the text in pieces instead (text stays empty), each ending after
    // a line break but the last, so that a document can take them one at a time and let
    // each go; an empty file has none.
    QList<QString> pieces;
    TextInfo info;
    FileStamp stamp;  // ReadText: the file as it was read
    int error = 0;    // errno
};
// requestedFmt 0 or 7 detects; 1-6 read as that encoding (the line-end variant of the
// format still follows the file). pieceBytes > 0: decode into pieces of about that many
// bytes of the file.
ReadResult DecodeText(QByteArrayView bytes, int requestedFmt, QChar subst = u'.',
                      const QByteArray& codec = {}, qsizetype pieceBytes = 0);
// Safe off the GUI thread only.
ReadResult ReadText(const QString& path, int requestedFmt, QChar subst = u'.',
                    const QByteArray& codec = {}, qsizetype pieceBytes = 0);

// For a search that reads files in blocks: the format as far as the file's first block
// (and its size) tell it. kFmtUnicode / kFmtUnicodeBE (mark or layout of UTF-16),
// kFmtAnsi for the 8-bit family (UTF-8 when the whole file is valid UTF-8, see
// IsValidUtf8, else the 8-bit page), kFmtOther for NULs that are not UTF-16: not text.
// *bomBytes: the length of a byte-order mark to skip (a UTF-8 one only counts once the
// whole file proved valid, so it is reported but left to the caller).
int SniffTextFmt(QByteArrayView head, qint64 fileSize, int* bomBytes);
bool IsValidUtf8(QByteArrayView bytes);

struct Encoded {
    QByteArray bytes;
    bool lossy = false;  // an unmappable character was met
    int error = 0;       // errno (EINVAL: the 8-bit page is unknown to iconv)
};
Encoded EncodeText(const QString& text, const TextInfo& info);

// True for mixed line ends: saving writes the majority style, so the window asks first.
bool NeedsLineEndQuestion(const TextInfo& info);

// Why a save would not give back what the user sees; None: no question needed.
enum class SaveLoss { None, Unmappable, Substituted };
SaveLoss SaveLossOf(const TextInfo& info, const Encoded& encoded);

// Safe save: temporary file beside the target, fsync, rename over it; mode and owner
// kept, links written through. Returns 0 or errno. A file without write permission
// gives EACCES unless kWriteLiftReadOnly is passed (its mode is kept afterwards).
// Blocks: never on the GUI thread.
enum WriteFlag : int { kWriteLiftReadOnly = 1 };
// The data writes go through writeFn when given (a seam for tests: a full disk).
using WriteFn = std::function<ssize_t(int fd, const void* buf, size_t count)>;
int WriteTextFile(const QString& path, const QByteArray& bytes, int flags = 0,
                  const WriteFn& writeFn = {});

// The format pane's text: the format's name, with the line ends when the name does not
// say them: " (CR)", " (mixed)", and " (UNIX)" for UTF-16 with LF.
QString FormatStatusText(const TextInfo& info);

// "%ld KB", "%ld MB" or "%ld GB", rounded to the nearest unit.
QString SizeText(qint64 bytes);

// The checks made before a file is opened in the internal editor. The limit holds
// whatever the large-file option says: the text document counts in int.
inline constexpr qint64 kMaxEditFileSize = 0x7FFFFFFELL;
enum class OpenSizeCheck { Open, Ask, TooLarge };
OpenSizeCheck CheckOpenSize(qint64 bytes, bool confirmLarge, qint64 thresholdKb);

// Status-bar texts.
QString PathStatusText(const QString& displayPath);  // "Untitled" when empty
// "Line %d Pos %d Code %s"; line and pos from 1. code: the UTF-16 unit under the caret,
// or -1 at the end of the line ("EOL"); atEnd: caret after the last character ("EOF").
QString PositionStatusText(int line, int pos, int code, bool atEnd);
// "Sel: %d - %d (%d chars)" from offsets over the whole text (start < end).
QString SelectionStatusText(int start, int end);

}  // namespace KvFile

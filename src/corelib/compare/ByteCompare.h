#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace compare {

// Where two files' contents first differ, compared byte for byte up to the length of
// the shorter one.
struct ByteDiff {
    enum class Outcome { Equal, Differ, OpenError, ReadError, NoMemory, Cancelled };
    Outcome outcome = Outcome::Equal;
    qint64 offset = 0;           // Differ: the first byte that differs
    QByteArray bytes1, bytes2;   // Differ: up to 10 bytes of each file from there
    int error = 0;               // OpenError, ReadError, NoMemory: the errno
    int file = 0;                // OpenError, ReadError: the file that failed, 1 or 2
};

// The report's blocks: the bytes shown after a difference never reach past the end of
// the block it lies in.
constexpr qint64 kReportBlock = 262144;

// progress(done, total) is called once per block read. Only regular files are opened
// (a FIFO would block, a device would never end); a file that turns out shorter than it
// was is a read error, never stale bytes compared. Blocks on the file system.
ByteDiff CompareBytes(const QByteArray& path1, const QByteArray& path2, std::stop_token stop = {},
                      const std::function<void(qint64 done, qint64 total)>& progress = {});

// What the report says of one file.
struct FileFacts {
    bool timeKnown = false;
    qint64 mtimeTicks = 0;  // 100-ns ticks
    qint64 size = 0;
};

// Reads a regular file's time and size; nullopt (errno in *error) when path names no
// regular file. Blocks on the file system.
std::optional<FileFacts> ReadFileFacts(const QByteArray& path, int* error = nullptr);

// The three sections of the report. diff is the content comparison, absent when a file
// is empty (then none is made).
QString TimeSection(const FileFacts& f1, const FileFacts& f2);
QString SizeSection(const FileFacts& f1, const FileFacts& f2);
QString ContentSection(const FileFacts& f1, const FileFacts& f2, const std::optional<ByteDiff>& diff);
QString Report(const FileFacts& f1, const FileFacts& f2, const std::optional<ByteDiff>& diff);

// A byte as the report's character column shows it: Windows-1252 for the upper half,
// "." for control bytes, 127 and the code page's unused slots.
QChar ReportChar(unsigned char byte);

}  // namespace compare

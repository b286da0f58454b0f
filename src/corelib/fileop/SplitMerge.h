#pragma once

// Split cuts files into numbered segments (name.001, name.002, ...); Merge joins a
// series back. Both run on a worker through FileOpJob, with the questions and progress
// of the other file operations.
//
// What they promise: every segment and every merged file is written under a temporary
// name and takes its real name only when the whole file or series is complete, so that
// cancel, errors and a full disk leave nothing half-made under a real name, and an
// existing series or file stays until its replacement is complete. A source is deleted
// only when everything made from it is complete and on disk.

#include "corelib/fileop/FileOp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace splitmerge {

constexpr int kMaxSegments = 999;

// ".001" .. ".999".
QByteArray SegmentSuffix(int number);
// Text of one or more decimal digits with a value above 0 ("001", "12"); "7z" and "0"
// are not.
bool IsNumericExt(const QByteArray& ext);
// The name without one numeric extension ("data.zip.001" gives "data.zip"); other
// names as they are.
QByteArray StripNumericExt(const QByteArray& name);
// The series of the selected names: each loses one numeric extension, and a series
// chosen through several of its segments is merged once. Order is kept.
std::vector<QByteArray> ReduceMergeList(const std::vector<QByteArray>& names);
// The path of the segments' common name (Split) or of the merged file (Merge): in
// destination (or srcFolder when it is empty), named by the mask: a mask base starting
// with '*' keeps the source's base, an extension starting with '*' the source's
// extension, a mask without a dot gives no extension.
QByteArray TargetPath(const QByteArray& srcFolder, const QByteArray& srcName, const QByteArray& destination,
                      const QByteArray& mask);

// --- the segment-size controls
enum Unit : int { kBytes = 0, kKB = 1, kMB = 2, kGB = 3 };
QString UnitName(int unit);  // "bytes", "KB", "MB", "GB"
struct ShownSize {
    quint64 number = 0;
    int unit = kBytes;
    bool operator==(const ShownSize&) const = default;
};
// A byte size as the controls show it: the largest unit it is a whole number of, and
// never a number above 2147483647 while a larger unit is left (rounded up then).
ShownSize SizeToControls(quint64 bytes);
// The byte size kept across a change of unit, shown in the new unit (truncated), and
// in a larger one while the number would be above 2147483647.
ShownSize UnitChanged(quint64 bytes, int unit);
// The byte size of the controls; nothing for a number above 4294967295.
std::optional<quint64> ControlsToBytes(quint64 number, int unit);
// ceil(fileSize / segmentSize); 0 for a segment size of 0.
quint64 SegmentCount(quint64 fileSize, quint64 segmentSize);
// ceil(fileSize / n): the "1/n file size" choice.
quint64 FractionSize(quint64 fileSize, int n);
struct Preview {
    QString text;  // the Result line
    bool canSplit = false;  // OK: more than one segment, at most 999
};
Preview PreviewSplit(quint64 fileSize, quint64 segmentSize);

// --- the checksum file beside a series: "<name>.crc"
struct Checksum {
    QByteArray fileName;  // the file the series merges back to: the segments' common name
    quint64 size = 0;
    quint32 crc = 0;
};
QByteArray FormatChecksum(const Checksum& c);
std::optional<Checksum> ParseChecksum(const QByteArray& text);

// --- the engines
struct Options {
    bool merge = false;
    quint64 segmentSize = 0;   // Split
    bool deleteSource = false;  // the source file (Split) or the segments (Merge) when done
    bool checksum = true;       // Split: write the checksum file beside the segments
};

// What a run has to say beyond its questions, for the message at the end.
struct Report {
    QStringList problems;  // one line per file or series that was not done
    struct Verified {
        QByteArray target;
        bool matched = false;
    };
    std::vector<Verified> verified;  // Merge: series that had a checksum file
    std::vector<QByteArray> made;    // segments and merged files now in place
};

// Runs Split or Merge of data.names (in data.srcFolder) into data.destination (empty:
// the source folder) named by data.nameMask. data.errorKind: NothingToDo when there
// was nothing to work on, ItemsFailed when something was not done (report->problems
// says why), Cancelled on cancel. Returns data.result.
bool DoWork(FileOpData& data, const Options& options, Report* report, FileOpProgress* progress = nullptr,
            FileOpAsk* ask = nullptr);

}  // namespace splitmerge

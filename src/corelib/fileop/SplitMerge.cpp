/*
 * Splits regular files into numbered segments and merges such series back into one file,
 * optionally with a CRC-32 checksum file that Merge uses to check the result. DoWork builds an
 * Engine for one call; Run goes through the items and calls SplitOne or MergeOne for each, and
 * both copy data through CopyRange. Every output is first written under a temporary name and
 * renamed into place only when complete; a Temps object removes whatever was not placed. The
 * Engine keeps some state across items: progress in m_status, a cancel flag that stays set, the
 * "to all" answers to conflicts, failures and deletes, and whether copy_file_range still works.
 * The free functions work out names, sizes for the size controls, the split preview and the
 * checksum text.
 */
#include "corelib/fileop/SplitMerge.h"

#include "corelib/Msg.h"
#include "corelib/fileop/CopyCrew.h"
#include "corelib/fileop/Crc32.h"
#include "corelib/fileop/FileOpSys.h"
#include "corelib/fileop/NameMask.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace splitmerge {



// Pads to at least three digits: 7 gives ".007" and 42 gives ".042", while 1234 stays ".1234".
QByteArray SegmentSuffix(int number) {
    QByteArray s = QByteArray::number(number);
    while (s.size() < 3) s.prepend('0');
    return '.' + s;
}

// Accepts only ASCII digits with at least one nonzero digit, so "010" and "7" count but "000" and
// "" do not.
bool IsNumericExt(const QByteArray& ext) {
    if (ext.isEmpty()) return false;
    bool nonzero = false;
    for (char c : ext) {
        if (c < '0' || c > '9') return false;
        if (c != '0') nonzero = true;
    }
    return nonzero;
}

// Turns "a.txt.003" into "a.txt" when ParsePath splits off "003" as the extension. A name without
// a numeric extension comes back unchanged.
QByteArray StripNumericExt(const QByteArray& name) {
    const NameParts parts = ParsePath(name);
    return parts.hasDot && IsNumericExt(parts.ext) ? parts.base : name;
}

// Maps each selected segment to its series name and keeps the first of each series in selection
// order. Selecting "a.001" and "a.002" therefore merges "a" once.
std::vector<QByteArray> ReduceMergeList(const std::vector<QByteArray>& names) {
    std::vector<QByteArray> out;
    std::set<QByteArray> seen;
    for (const QByteArray& n : names) {
        QByteArray series = StripNumericExt(n);
        if (seen.insert(series).second) out.push_back(std::move(series));
    }
    return out;
}

// Builds the output name from the mask's base and extension parts: a part starting with '*' takes
// the source's part, and any other part replaces it. With "*.bak", "a.txt" becomes "a.bak". A mask
// without a dot drops the extension. The name goes into destination, or into the source folder
// when destination is empty.
QByteArray TargetPath(const QByteArray& srcFolder, const QByteArray& srcName, const QByteArray& destination,
                      const QByteArray& mask) {
    const NameParts src = ParsePath(srcName);
    // An empty mask behaves as "*.*", which keeps the source name as it is.
    const NameParts m = ParsePath(mask.isEmpty() ? QByteArray("*.*") : mask);
    const QByteArray base = m.base.startsWith('*') ? src.base : m.base;
    QByteArray name = base;
    if (m.hasDot) {
        if (m.ext.startsWith('*')) {
            // A source without a dot gets no dot here, even though the mask asks for the source's
            // extension.
            if (src.hasDot) name += '.' + src.ext;
        } else {
            name += '.' + m.ext;
        }
    }
    return fileop::Join(destination.isEmpty() ? srcFolder : destination, name);
}

// Out-of-range units are clamped to bytes or GB rather than indexing past the table.
QString UnitName(int unit) {
    static const char* const names[] = {"bytes", "KB", "MB", "GB"};
    return QString::fromLatin1(names[std::clamp(unit, 0, 3)]);
}

// Picks the largest unit in which the size is still exact, or the unit in which the number fits in
// a signed 32-bit value. 3145728 bytes becomes 3072 KB, then 3 MB. 5000000000 is too big for
// bytes, so it becomes 4882813 KB (rounded up), which is not a multiple of 1024 and stays there.
ShownSize SizeToControls(quint64 bytes) {
    ShownSize s{bytes, kBytes};
    // 0 is a multiple of everything: it stays 0 bytes. Nothing goes past GB.
    while (s.number != 0 && s.unit < kGB && (s.number > 2147483647u || s.number % 1024 == 0)) {
        // Rounds up when dividing, so the number shown never describes fewer bytes than the file
        // has.
        s.number = s.number / 1024 + (s.number % 1024 ? 1 : 0);
        ++s.unit;
    }
    return s;
}

// Keeps the byte count and re-expresses it in the newly chosen unit, truncating: 1500 bytes in KB
// shows 1. The loop then moves to larger units while the number still exceeds the signed 32-bit
// range.
ShownSize UnitChanged(quint64 bytes, int unit) {
    ShownSize s{bytes >> (10 * std::clamp(unit, 0, 3)), std::clamp(unit, 0, 3)};
    while (s.number > 2147483647u && s.unit < kGB) {
        s.number >>= 10;
        ++s.unit;
    }
    return s;
}

// Numbers above the 32-bit unsigned range and units outside bytes..GB give nothing. Within those
// limits, the shift by 10 bits per unit cannot overflow 64 bits.
std::optional<quint64> ControlsToBytes(quint64 number, int unit) {
    if (number > 4294967295u || unit < 0 || unit > kGB) return std::nullopt;
    return number << (10 * unit);
}

// Divides with rounding up: 10 bytes in segments of 3 gives 3 + 1 = 4. A segment size of 0 gives 0
// instead of dividing by zero.
quint64 SegmentCount(quint64 fileSize, quint64 segmentSize) {
    if (segmentSize == 0) return 0;
    return fileSize / segmentSize + (fileSize % segmentSize ? 1 : 0);
}

// Gives the segment size that cuts the file into n parts, rounded up: 10 bytes in 3 parts gives
// 4-byte segments. An n of 0 or less gives 0.
quint64 FractionSize(quint64 fileSize, int n) {
    return n <= 0 ? 0 : SegmentCount(fileSize, quint64(n));
}

// Builds the text shown before splitting. A file of 2500 bytes in 1000-byte segments gives "3
// segment(s) (Last segment: 500 bytes)". A file exactly one segment long gives "1 segment" with
// canSplit false.
Preview PreviewSplit(quint64 fileSize, quint64 segmentSize) {
    Preview p;
    // A segment larger than the file, or of size 0, leaves count at 0 and so reports "Cannot
    // split".
    const quint64 count = segmentSize == 0 || fileSize < segmentSize ? 0 : SegmentCount(fileSize, segmentSize);
    if (count < 1 || count > quint64(kMaxSegments)) {
        p.text = QStringLiteral("Cannot split");
        return p;
    }
    p.canSplit = count > 1;
    p.text = QStringLiteral("%1 segment").arg(count);
    if (count > 1) {
        p.text += QStringLiteral("(s)");
        // When the segments divide the file exactly, no last-segment note is added: every segment
        // is full size.
        if (quint64 last = fileSize % segmentSize) {
            int unit = kBytes;
            // Shows the last segment in the largest exact unit: 2048 bytes reads "2 KB".
            while (unit < kGB && (last > 4294967295u || last % 1024 == 0)) {
                last /= 1024;
                ++unit;
            }
            p.text += QStringLiteral(" (Last segment: %1 %2)").arg(last).arg(UnitName(unit));
        }
    }
    return p;
}

// Writes three key=value lines. The CRC is written as uppercase hex, zero-padded to eight digits:
// 0xABC becomes "00000ABC".
QByteArray FormatChecksum(const Checksum& c) {
    return "filename=" + c.fileName + "\nsize=" + QByteArray::number(c.size) + "\ncrc32=" +
           QByteArray::number(c.crc, 16).toUpper().rightJustified(8, '0') + '\n';
}

// Reads the key=value lines in any order, with keys trimmed and compared without regard to case.
// Unknown keys are ignored, and a repeated key takes its last value. A size and a CRC must both
// parse, while the file name may be missing and then stays empty.
std::optional<Checksum> ParseChecksum(const QByteArray& text) {
    Checksum c;
    bool haveSize = false, haveCrc = false;
    for (QByteArray line : text.split('\n')) {
        // Strips '\r' so that files with CRLF line ends parse the same way.
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no '=' and lines that start with '=', which have no key.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1);
        bool ok = false;
        if (key == "filename") {
            // The file name keeps its spaces: only the numeric values are trimmed.
            c.fileName = value;
        } else if (key == "size") {
            c.size = value.trimmed().toULongLong(&ok);
            haveSize = ok;
        } else if (key == "crc32") {
            const QByteArray hex = value.trimmed();
            c.crc = quint32(hex.toULong(&ok, 16));
            // Accepts at most eight hex digits, so a value wider than 32 bits is rejected instead
            // of being cut short.
            haveCrc = ok && hex.size() <= 8;
        }
    }
    // Returning nothing makes MergeOne refuse the series rather than merge without a check.
    if (!haveSize || !haveCrc) return std::nullopt;
    return c;
}

namespace {

// copy_file_range is asked for 8 MiB at a time, while the read/write path uses a 1 MiB buffer.
constexpr quint64 kRangeChunk = 8u << 20;  // copy_file_range pieces
constexpr std::size_t kBufferSize = 1u << 20;
// With a checksum the kernel copies while a helper sums what it copied, piece by piece.
constexpr quint64 kSumPiece = 1u << 20;
// Each helper thread reads back in 256 KiB pieces into a buffer it keeps.
constexpr std::size_t kSumBuffer = 256u << 10;
// Progress updates are sent no more often than every 100 ms unless they are forced.
constexpr auto kReportEvery = std::chrono::milliseconds(100);
// A source that ended before its size said: not an errno of any call.
constexpr int kShrank = -1;

// Stands in when the operation has no hooks, so m_hooks is never null.
class NoHooks final : public FileOpHooks {};

// Lists the errno values that mean this pair of files cannot use copy_file_range, for example
// files on different file systems or an unsupported file system. These make the copy fall back to
// the buffer instead of failing.
bool RangeUnsupported(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM ||
           err == ETXTBSY;
}

QString Show(const QByteArray& path) {
    return QFile::decodeName(path);
}

// Gives the folder part of a path; a slash only at position 0, as in "/x", gives "/".
QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// With no slash, lastIndexOf gives -1, so the whole path is the name.
QByteArray NameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// A new empty file under a temporary name in dirfd, open for writing (readable by its
// owner only until it is complete); the name, or empty with *err set.
QByteArray CreateTemp(int dirfd, UniqueFd* fd, int* err) {
    // Each name tried is created with O_EXCL, so an existing file is never opened, and with
    // O_NOFOLLOW, so a link under that name is not followed.
    return fileop::MakeTemp(
        [&](const char* n) {
            *fd = UniqueFd(::openat(dirfd, n, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            return fd->valid() ? 0 : errno;
        },
        err);
}

// Retry makes Run call the same SplitOne or MergeOne again from the start.
enum class Outcome { Done, Failed, Cancelled, Retry };

class Engine {
public:
    // A null report makes the engine write into its own report, and missing hooks fall back to
    // m_noHooks, so later code never checks either for null.
    Engine(FileOpData& data, const Options& options, Report* report, FileOpProgress* progress, FileOpAsk* ask)
        : m_data(data), m_opts(options), m_report(report ? report : &m_ownReport), m_progress(progress), m_ask(ask),
          m_hooks(data.hooks ? data.hooks.get() : &m_noHooks) {}

    bool Run();

private:
    Outcome SplitOne(const QByteArray& name);
    Outcome MergeOne(const QByteArray& series);

    // Copies len bytes from in at inOff to out at outOff, folding them into *crc when
    // asked (one pass: read, sum, write). 0, an errno, kShrank or ECANCELED.
    int CopyRange(int in, quint64 inOff, int out, quint64 outOff, quint64 len, quint32* crc, const QByteArray& target);
    // The same with a checksum where the kernel can copy: the copy by copy_file_range
    // here, the sum of each piece copied read back from the page cache by a helper.
    int CopyRangeSummed(int in, quint64 inOff, int out, quint64 outOff, quint64 len, quint32* crc,
                        const QByteArray& target);
    bool Cancelled();
    void Bytes(quint64 n);
    void Report(bool force);
    // Asks what to do after a failed call: Retry, Failed (skip) or Cancelled.
    Outcome AskFailure(FileOpStep step, const QByteArray& path, int err);
    void Problem(const QString& text) { m_report->problems << text; }
    // Whether target may be replaced by a new series or file; false: leave it (the
    // answer may have cancelled everything).
    bool MayReplace(const QByteArray& source, const struct stat& srcSt, const QByteArray& target,
                    const struct stat& dstSt);
    YesNoAll AskDelete(FileOpQuestion::What what, const QByteArray& path);
    // Writes content under a temporary name in dirfd; the name, or empty with *err set.
    QByteArray WriteTempFile(int dirfd, const QByteArray& content, int* err);
    // Puts the temporary file in place under name: over what is there when replace.
    int Place(int dirfd, const QByteArray& temp, const QByteArray& name, bool replace);
    bool EnoughSpace(int dirfd, quint64 need);

    FileOpData& m_data;
    const Options& m_opts;
    splitmerge::Report m_ownReport;
    splitmerge::Report* m_report;
    FileOpProgress* m_progress;
    FileOpAsk* m_ask;
    NoHooks m_noHooks;
    FileOpHooks* m_hooks;

    // Holds the item and byte counts, which grow as items and their sizes are added and are sent
    // to m_progress.
    FileOpStatus m_status;
    std::chrono::steady_clock::time_point m_lastReport{};
    std::unique_ptr<char[]> m_buffer;
    // Created on the first summed copy and kept for the rest of the run.
    std::unique_ptr<fileop::CopyCrew> m_sumCrew;
    // Once copy_file_range reports that it cannot copy, this stays false for every later file of
    // this run.
    bool m_useRange = true;
    // Set by the cancel flag or by a Cancel answer. It stays set, and Run stops after the current
    // item.
    bool m_cancelled = false;
    bool m_skipAllFailures = false;
    // A "to all" conflict answer is remembered here and applies to every later item.
    enum class ConflictMode { Ask, OverwriteAll, SkipAll } m_conflictMode = ConflictMode::Ask;
    // YesToAll or NoToAll, once given, answers every later delete question without asking.
    std::optional<YesNoAll> m_deleteAll;
};

// While paused, sleeps in steps of 50 ms and checks for cancel after each step, so a paused
// operation can still be cancelled. It returns only when work may go on, or when it must stop.
bool Engine::Cancelled() {
    if (m_data.cancel.load()) m_cancelled = true;
    while (!m_cancelled && m_data.paused.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_data.cancel.load()) m_cancelled = true;
    }
    return m_cancelled;
}

void Engine::Bytes(quint64 n) {
    m_status.bytesDone += n;
    Report(false);
}

// Without a progress sink this does nothing. Unforced updates within 100 ms of the last one are
// dropped.
void Engine::Report(bool force) {
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastReport < kReportEvery) return;
    m_lastReport = now;
    m_progress->Update(m_status);
}

// Without anyone to ask, or after SkipAll, a failure only skips the item. Cancel sets the cancel
// flag, so Run stops after this item.
Outcome Engine::AskFailure(FileOpStep step, const QByteArray& path, int err) {
    if (m_skipAllFailures || !m_ask) return Outcome::Failed;
    switch (m_ask->Failure({m_data.kind, step, path, err})) {
        case FailureChoice::Retry: return Outcome::Retry;
        case FailureChoice::SkipAll: m_skipAllFailures = true; return Outcome::Failed;
        case FailureChoice::Skip: return Outcome::Failed;
        case FailureChoice::Cancel: break;
    }
    m_cancelled = true;
    return Outcome::Cancelled;
}

// Builds the conflict from both stat results and asks once per call. Rename is not offered here
// and counts as Skip. Cancel returns false but sets m_cancelled, which the callers check to return
// Cancelled instead of Done.
bool Engine::MayReplace(const QByteArray& source, const struct stat& srcSt, const QByteArray& target,
                        const struct stat& dstSt) {
    if (m_conflictMode == ConflictMode::OverwriteAll) return true;
    if (m_conflictMode == ConflictMode::SkipAll || !m_ask) return false;
    FileOpConflict c;
    c.kind = m_data.kind;
    c.source = source;
    c.target = target;
    c.sourceFacts.size = quint64(std::max<off_t>(srcSt.st_size, 0));
    c.sourceFacts.mtime = srcSt.st_mtim;
    c.targetFacts.isDir = S_ISDIR(dstSt.st_mode);
    c.targetFacts.isLink = S_ISLNK(dstSt.st_mode);
    c.targetFacts.size = quint64(std::max<off_t>(dstSt.st_size, 0));
    c.targetFacts.mtime = dstSt.st_mtim;
    switch (m_ask->Conflict(c).choice) {
        // OverwriteAll also overwrites this target.
        case ConflictChoice::OverwriteAll: m_conflictMode = ConflictMode::OverwriteAll; [[fallthrough]];
        case ConflictChoice::Overwrite: return true;
        case ConflictChoice::SkipAll: m_conflictMode = ConflictMode::SkipAll; return false;
        case ConflictChoice::Cancel: m_cancelled = true; return false;
        case ConflictChoice::Skip:
        case ConflictChoice::Rename: return false;
    }
    return false;
}

// Asks about one path at a time. A Cancel answer sets the cancel flag, and the caller also checks
// for Cancel itself.
YesNoAll Engine::AskDelete(FileOpQuestion::What what, const QByteArray& path) {
    if (m_deleteAll) return *m_deleteAll;
    if (!m_ask) return YesNoAll::No;
    FileOpQuestion q;
    q.what = what;
    q.path = path;
    q.count = 1;
    const YesNoAll a = m_ask->Question(q);
    if (a == YesNoAll::YesToAll || a == YesNoAll::NoToAll) m_deleteAll = a;
    if (a == YesNoAll::Cancel) m_cancelled = true;
    return a;
}

namespace {

// The pieces of one range summed by the crew; each piece's CRC starts from 0 and the
// pieces are joined in order once all are done.
struct SumBatch : fileop::CopyCrew::Batch {
    // One piece of a range: its place in the source, the CRC of just its bytes, and an errno or
    // kShrank if reading it failed.
    struct Piece {
        quint64 offset = 0, length = 0;
        quint32 crc = 0;
        int err = 0;
    };
    int fd = -1;
    std::unique_ptr<Piece[]> pieces;

    // Called by the crew for piece k. It reads the piece back from the source with pread, which
    // leaves any file offset alone, so helpers need no locking. Pieces are summed independently
    // and joined later with crc32_combine.
    static void Sum(Batch& b, std::size_t k) {
        auto& self = static_cast<SumBatch&>(b);
        Piece& p = self.pieces[k];
        thread_local std::unique_ptr<char[]> buffer;  // reused: fresh pages cost more than the sum
        if (!buffer) buffer.reset(new char[kSumBuffer]);
        quint32 crc = 0;
        for (quint64 done = 0; done < p.length;) {
            const ssize_t n = ::pread(self.fd, buffer.get(), std::size_t(std::min<quint64>(p.length - done, kSumBuffer)),
                                      off_t(p.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A read that returns 0 means the source ended before the piece did; this is
                // reported as kShrank.
                p.err = n == 0 ? kShrank : errno;
                return;
            }
            crc = fileop::Crc32(crc, buffer.get(), std::size_t(n));
            done += quint64(n);
        }
        p.crc = crc;
    }
};

}  // namespace

// Copies piece by piece with copy_file_range. As soon as a piece is fully copied it is handed to
// the crew to be summed, so summing overlaps the copying of the next piece. If the kernel stops
// cooperating, the rest goes through CopyRange's buffer. The piece CRCs are then joined in order
// into *crc.
int Engine::CopyRangeSummed(int in, quint64 inOff, int out, quint64 outOff, quint64 len, quint32* crc,
                            const QByteArray& target) {
    if (!m_sumCrew) m_sumCrew = std::make_unique<fileop::CopyCrew>(1, &SumBatch::Sum);
    // Rounds up: a range of 2.5 MiB makes 3 pieces of at most 1 MiB.
    const std::size_t count = std::size_t((len + kSumPiece - 1) / kSumPiece);
    SumBatch batch;
    batch.fd = in;
    batch.pieces.reset(new SumBatch::Piece[count]);
    std::size_t queued = 0;  // pieces 0 .. queued-1 go to the crew
    int err = 0;
    quint64 done = 0;
    while (queued < count && !err) {
        SumBatch::Piece& p = batch.pieces[queued];
        // Piece k covers [k MiB, k MiB + length) of the range; only the last piece can be shorter.
        p.offset = inOff + quint64(queued) * kSumPiece;
        p.length = std::min<quint64>(kSumPiece, len - quint64(queued) * kSumPiece);
        const quint64 end = quint64(queued) * kSumPiece + p.length;
        while (done < end && !err) {
            if (Cancelled()) {
                err = ECANCELED;
                break;
            }
            // A nonzero value from the hook stops the copy and becomes its result.
            if ((err = m_hooks->BeforeWrite(target, outOff + done, end - done))) break;
            loff_t i = loff_t(inOff + done), o = loff_t(outOff + done);
            const ssize_t n = ::copy_file_range(in, &i, out, &o, std::size_t(end - done), 0);
            if (n > 0) {
                done += quint64(n);
                Bytes(quint64(n));
            } else if (n == 0) {
                err = kShrank;
            } else if (errno != EINTR) {
                // An unsupported call is not an error: err stays 0 and the loop below switches to
                // the buffer.
                if (!RangeUnsupported(errno)) err = errno;
                m_useRange = false;
                break;
            }
        }
        // A piece is handed to the crew only when all of its bytes have been copied, so the helper
        // never sums bytes that are not yet written.
        if (err || !m_useRange) break;
        m_sumCrew->Add(batch, 1, queued++);
    }
    // What the kernel would not copy goes through the buffer from the start of its
    // piece, summed on the way; the few bytes copied twice land on the same place.
    quint32 restCrc = 0;
    // Every byte before restFrom was copied and queued for summing. Bytes from restFrom on,
    // including any part of the interrupted piece, are copied again.
    const quint64 restFrom = quint64(queued) * kSumPiece;
    if (!err && restFrom < len) {
        // Takes back the progress for the part of the interrupted piece that is copied again. For
        // example, with 1.3 MiB done and restFrom at 1 MiB, 0.3 MiB is subtracted.
        m_status.bytesDone -= done - restFrom;
        err = CopyRange(in, inOff + restFrom, out, outOff + restFrom, len - restFrom, &restCrc, target);
    }
    // Waits for the queued pieces even on error: they point into this frame's batch and read from
    // in, and both must stay valid until the helpers finish.
    if (queued) m_sumCrew->Wait(batch, {});  // the pieces refer to this frame and to in
    if (err) return err;
    // Joins in piece order: crc32_combine(A, B, len(B)) gives the CRC of A followed by B. This is
    // why each piece was summed from 0.
    for (std::size_t k = 0; k < queued; ++k) {
        const SumBatch::Piece& p = batch.pieces[k];
        if (p.err) return p.err;
        *crc = quint32(crc32_combine(*crc, p.crc, z_off_t(p.length)));
    }
    // The buffered rest comes last in the range, so it is combined after all the pieces.
    if (restFrom < len) *crc = quint32(crc32_combine(*crc, restCrc, z_off_t(len - restFrom)));
    return 0;
}

int Engine::CopyRange(int in, quint64 inOff, int out, quint64 outOff, quint64 len, quint32* crc,
                      const QByteArray& target) {
    // Only ranges longer than one piece are worth handing to helpers. Shorter ranges with a
    // checksum take the buffer path below.
    if (crc && m_useRange && len > kSumPiece) return CopyRangeSummed(in, inOff, out, outOff, len, crc, target);
    quint64 done = 0;
    // copy_file_range is used here only when no checksum is needed, because the kernel copy never
    // passes through the buffer where it could be summed.
    bool range = m_useRange && !crc;
    while (done < len) {
        if (Cancelled()) return ECANCELED;
        const quint64 want = std::min<quint64>(len - done, range ? kRangeChunk : kBufferSize);
        if (const int err = m_hooks->BeforeWrite(target, outOff + done, want)) return err;
        if (range) {
            loff_t i = loff_t(inOff + done), o = loff_t(outOff + done);
            const ssize_t n = ::copy_file_range(in, &i, out, &o, std::size_t(want), 0);
            if (n > 0) {
                done += quint64(n);
                Bytes(quint64(n));
                continue;
            }
            if (n == 0) return kShrank;
            if (errno == EINTR) continue;
            // Any other errno is a real failure and is returned to the caller.
            if (!RangeUnsupported(errno)) return errno;
            // This pair of file systems cannot: the buffer from here on, and for later files.
            m_useRange = range = false;
            continue;
        }
        if (!m_buffer) m_buffer.reset(new char[kBufferSize]);
        const ssize_t n = ::pread(in, m_buffer.get(), std::size_t(want), off_t(inOff + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The source ended before len bytes: it shrank while being copied.
        if (n == 0) return kShrank;
        // The CRC carries on from the caller's value, so summing segment after segment gives the
        // CRC of the whole file.
        if (crc) *crc = fileop::Crc32(*crc, m_buffer.get(), std::size_t(n));
        // pwrite can write fewer bytes than asked; this loop writes the rest at the matching
        // offset.
        for (ssize_t w = 0; w < n;) {
            const ssize_t m = ::pwrite(out, m_buffer.get() + w, std::size_t(n - w), off_t(outOff + done + quint64(w)));
            if (m < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            w += m;
        }
        done += quint64(n);
        Bytes(quint64(n));
    }
    return 0;
}

// Writes content to a fresh temporary file opened in dirfd. CreateTemp creates it with mode 0600,
// and it is widened to 0644 for the checksum file before writing. On a write error the temporary
// file is removed and err holds the errno.
QByteArray Engine::WriteTempFile(int dirfd, const QByteArray& content, int* err) {
    UniqueFd fd;
    const QByteArray temp = CreateTemp(dirfd, &fd, err);
    if (temp.isEmpty()) return {};
    ::fchmod(fd.get(), 0644);
    for (qsizetype w = 0; w < content.size();) {
        const ssize_t n = ::write(fd.get(), content.constData() + w, std::size_t(content.size() - w));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            ::unlinkat(dirfd, temp.constData(), 0);
            return {};
        }
        w += n;
    }
    return temp;
}

// With replace, renameat puts the file over any file with that name. Without it, RenameNoReplace
// is used and its nonzero result is returned as the error.
int Engine::Place(int dirfd, const QByteArray& temp, const QByteArray& name, bool replace) {
    if (replace) return ::renameat(dirfd, temp.constData(), dirfd, name.constData()) == 0 ? 0 : errno;
    return fileop::RenameNoReplace(dirfd, temp.constData(), dirfd, name.constData());
}

// Compares the space free to unprivileged users (f_bavail times f_frsize) with need. If the file
// system cannot be queried, the check passes and the write itself will fail if space runs out.
bool Engine::EnoughSpace(int dirfd, quint64 need) {
    struct statvfs vfs;
    if (::fstatvfs(dirfd, &vfs) != 0) return true;  // not known: the write says
    return quint64(vfs.f_bavail) * quint64(vfs.f_frsize) >= need;
}

// Temporary files of one file or series: gone again unless kept.
class Temps {
public:
    // Holds temporary names relative to the directory fd, which must stay open as long as this
    // object does.
    explicit Temps(int dirfd) : m_dir(dirfd) {}
    // An entry cleared after its file was placed names nothing, so nothing is removed under it.
    ~Temps() {
        for (const QByteArray& n : names) ::unlinkat(m_dir, n.constData(), 0);
    }
    void Keep() { names.clear(); }
    std::vector<QByteArray> names;

private:
    int m_dir;
};

// Splits one file into base.001 .. base.NNN in the target folder, plus base.crc when a checksum is
// wanted. Segments are written under temporary names and renamed only after every one is complete,
// so an interrupted split leaves no partial series under the real names. The checksum CRC runs
// across all segments in order.
Outcome Engine::SplitOne(const QByteArray& name) {
    const QByteArray srcPath = fileop::Join(m_data.srcFolder, name);
    // O_NOFOLLOW makes a link fail with ELOOP. O_NONBLOCK keeps opening a FIFO or device from
    // hanging; it is cleared again once the file is known to be a regular file.
    UniqueFd src(::open(srcPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.valid()) {
        // A link is not followed: its target may be anywhere.
        if (errno == ELOOP) {
            Problem(QStringLiteral("%1 is a link: split the file it leads to.").arg(Show(srcPath)));
            return Outcome::Failed;
        }
        return AskFailure(FileOpStep::Read, srcPath, errno);
    }
    struct stat st;
    if (::fstat(src.get(), &st) != 0) return AskFailure(FileOpStep::Read, srcPath, errno);
    if (!S_ISREG(st.st_mode)) return Outcome::Done;  // folders in a selection are left alone
    ::fcntl(src.get(), F_SETFL, ::fcntl(src.get(), F_GETFL) & ~O_NONBLOCK);
    // A negative st_size is treated as 0.
    const quint64 size = quint64(std::max<off_t>(st.st_size, 0));
    if (m_opts.segmentSize == 0) {
        Problem(QStringLiteral("%1: the segment size is 0.").arg(Show(srcPath)));
        return Outcome::Failed;
    }
    // An empty file becomes one empty segment, so that merging gives it back.
    const quint64 count = std::max<quint64>(1, SegmentCount(size, m_opts.segmentSize));
    // A file too large for the segment size and the series limit is refused before anything is
    // created.
    if (count > quint64(kMaxSegments)) {
        Problem(QStringLiteral("%1: %2 segments would be needed; at most %3 can be made.")
                    .arg(Show(srcPath))
                    .arg(count)
                    .arg(kMaxSegments));
        return Outcome::Failed;
    }
    const QByteArray target = TargetPath(m_data.srcFolder, name, m_data.destination, m_data.nameMask);
    const QByteArray folder = FolderOf(target);
    const QByteArray base = NameOf(target);
    // Checking ".001" is enough, because every segment name has the same base and a suffix of the
    // same form.
    if (!IsValidItemName(base + SegmentSuffix(1))) {
        Problem(QStringLiteral("%1: not a valid name for the segments.").arg(Show(target)));
        return Outcome::Failed;
    }
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return AskFailure(FileOpStep::Write, folder, errno);

    // What is there already: never the source itself; replaced only when the user says.
    std::vector<QByteArray> names;
    // With 2500 bytes and 1000-byte segments, count is 3, giving base.001, base.002 and base.003.
    for (quint64 i = 1; i <= count; ++i) names.push_back(base + SegmentSuffix(int(i)));
    const QByteArray crcName = base + ".crc";
    bool replace = false;
    bool asked = false;
    std::vector<QByteArray> stale;  // higher segments of an earlier series there
    // Looks at the names of this series and past them. A missing name within count is fine. Beyond
    // count, the first missing number ends the search, so a run of higher-numbered segments
    // directly after the new series is recorded as stale.
    for (int i = 1; i <= kMaxSegments; ++i) {
        const QByteArray n = i <= int(count) ? names[std::size_t(i - 1)] : base + SegmentSuffix(i);
        struct stat ex;
        if (::fstatat(dir.get(), n.constData(), &ex, AT_SYMLINK_NOFOLLOW) != 0) {
            if (i > int(count)) break;
            continue;
        }
        // Compares device and inode, so the source is caught under any name, including a hard link
        // that would be overwritten by its own segment.
        if (ex.st_dev == st.st_dev && ex.st_ino == st.st_ino) {
            Problem(QStringLiteral("%1: a segment would be the file itself.").arg(Show(srcPath)));
            return Outcome::Failed;
        }
        if (i > int(count)) {
            stale.push_back(n);
            continue;
        }
        if (S_ISDIR(ex.st_mode)) {
            Problem(QStringLiteral("%1: a folder has the name of a segment.").arg(Show(fileop::Join(folder, n))));
            return Outcome::Failed;
        }
        // Asks once for the first existing segment, and that answer covers the whole series.
        // Declining leaves this file unsplit without counting it as a failure.
        if (!asked) {
            asked = true;
            replace = MayReplace(srcPath, st, fileop::Join(folder, n), ex);
            if (!replace) return m_cancelled ? Outcome::Cancelled : Outcome::Done;
        }
    }
    // The checksum file is never the source either, even when no segment conflicts.
    struct stat ex;
    if (m_opts.checksum && ::fstatat(dir.get(), crcName.constData(), &ex, AT_SYMLINK_NOFOLLOW) == 0 &&
        ex.st_dev == st.st_dev && ex.st_ino == st.st_ino) {
        Problem(QStringLiteral("%1: the checksum file would be the file itself.").arg(Show(srcPath)));
        return Outcome::Failed;
    }

    // Bytes are added to the total only once the split is certain to start, so skipped files do
    // not distort the progress.
    m_status.bytesTotal += size;
    Temps temps(dir.get());
    quint32 crc = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (Cancelled()) return Outcome::Cancelled;
        const quint64 offset = i * m_opts.segmentSize;
        // The last segment takes what is left: with 2500 bytes, i = 2 gives offset 2000 and length
        // 500. An empty file gives one segment of length 0.
        const quint64 len = std::min<quint64>(m_opts.segmentSize, size - std::min(size, offset));
        const QByteArray segPath = fileop::Join(folder, names[i]);
        m_status.currentItem = segPath;
        Report(true);
        // Checks the space for each segment just before writing it, since the earlier segments
        // have already used some of it.
        if (!EnoughSpace(dir.get(), len)) {
            Problem(QStringLiteral("There is not enough free space to create the segment:\n%1").arg(Show(segPath)));
            return Outcome::Failed;
        }
        UniqueFd out;
        int err = 0;
        const QByteArray temp = CreateTemp(dir.get(), &out, &err);
        if (temp.isEmpty()) return AskFailure(FileOpStep::Write, segPath, err);
        temps.names.push_back(temp);
        // The same crc variable goes through every segment, so at the end it holds the CRC of the
        // whole source.
        err = CopyRange(src.get(), offset, out.get(), 0, len, m_opts.checksum ? &crc : nullptr, segPath);
        if (err == ECANCELED) return Outcome::Cancelled;
        if (err == kShrank) {
            Problem(QStringLiteral("%1 changed while it was split.").arg(Show(srcPath)));
            return Outcome::Failed;
        }
        if (err) return AskFailure(FileOpStep::Write, segPath, err);
        // The source's times and permissions travel with each segment.
        ::fchmod(out.get(), st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        // When the source is to be deleted, the segment's data is forced to disk first, so it is
        // safe before the original goes.
        if (m_opts.deleteSource && ::fdatasync(out.get()) != 0) return AskFailure(FileOpStep::Write, segPath, errno);
        if (::close(out.Release()) != 0) return AskFailure(FileOpStep::Write, segPath, errno);
    }
    // The checksum file names the segments' base as the file, with the full size and the CRC taken
    // over all segments.
    QByteArray crcTemp;
    if (m_opts.checksum) {
        int err = 0;
        // The name the series merges back to (the segments' own, whatever Rename To
        // made of the source's), as Merge here and other tools then name the file.
        crcTemp = WriteTempFile(dir.get(), FormatChecksum({base, size, crc}), &err);
        if (crcTemp.isEmpty()) return AskFailure(FileOpStep::Write, fileop::Join(folder, crcName), err);
        temps.names.push_back(crcTemp);
    }
    // Complete: every segment takes its name.
    for (quint64 i = 0; i < count; ++i) {
        // Segments are placed in order; replace decides whether existing segments are overwritten.
        if (const int err = Place(dir.get(), temps.names[i], names[i], replace)) {
            Problem(QStringLiteral("%1: %2").arg(Show(fileop::Join(folder, names[i])), SystemErrorText(err)));
            return Outcome::Failed;
        }
        // This segment is placed, so Temps has nothing to remove under its temporary name.
        temps.names[i].clear();
        m_report->made.push_back(fileop::Join(folder, names[i]));
    }
    if (!crcTemp.isEmpty()) {
        // An older checksum file describes an older file: this one takes its place.
        if (const int err = Place(dir.get(), crcTemp, crcName, true)) {
            Problem(QStringLiteral("%1: %2").arg(Show(fileop::Join(folder, crcName)), SystemErrorText(err)));
            return Outcome::Failed;
        }
        // The checksum file's temporary name was pushed last, so it is the last entry.
        temps.names.back().clear();
    } else if (replace) {
        ::unlinkat(dir.get(), crcName.constData(), 0);  // it would not match the new series
    }
    // Everything is in place: Temps removes nothing more.
    temps.Keep();
    // Segments of an earlier, longer series would be merged with this one; they go with
    // the series the user agreed to replace, never without that.
    if (replace)
        for (const QByteArray& n : stale) ::unlinkat(dir.get(), n.constData(), 0);
    m_status.itemsDone++;

    // Asks before deleting; YesToAll or NoToAll covers later files as well.
    if (m_opts.deleteSource) {
        const YesNoAll a = AskDelete(FileOpQuestion::DeleteSplitSource, srcPath);
        if (a == YesNoAll::Yes || a == YesNoAll::YesToAll) {
            struct stat now;
            // Only the file that was split: not one that took its name meanwhile.
            if (::lstat(srcPath.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                ::unlink(srcPath.constData()) != 0)
                Problem(QStringLiteral("%1: %2").arg(Show(srcPath), SystemErrorText(errno)));
        }
        if (a == YesNoAll::Cancel) return Outcome::Cancelled;
    }
    return Outcome::Done;
}

// Merges series.001 .. series.NNN from the source folder into one file named by the mask. All
// segments must be present and open, and must agree with the checksum file if there is one, before
// anything is written. The result is written under a temporary name, checked against the CRC, and
// only then renamed into place.
Outcome Engine::MergeOne(const QByteArray& series) {
    const QByteArray basePath = fileop::Join(m_data.srcFolder, series);
    UniqueFd srcDir(::open(m_data.srcFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!srcDir.valid()) return AskFailure(FileOpStep::List, m_data.srcFolder, errno);
    std::vector<QByteArray> all;
    if (const int err = fileop::ReadNames(srcDir.get(), &all)) return AskFailure(FileOpStep::List, m_data.srcFolder, err);
    // The segments present: series + ".NNN".
    std::set<int> numbers;
    for (const QByteArray& n : all) {
        // Matches only names made of the series, a dot and exactly three characters. With series
        // "a", "a.012" matches and "a.0123" does not.
        if (n.size() != series.size() + 4 || !n.startsWith(series) || n[series.size()] != '.') continue;
        const QByteArray digits = n.mid(series.size() + 1);
        if (IsNumericExt(digits)) numbers.insert(digits.toInt());
    }
    // Checks that the numbers start at 1 and have no gap up to the highest one. For example {1, 2,
    // 4} reports segment .003 as missing.
    if (numbers.empty() || *numbers.begin() != 1) {
        Problem(QStringLiteral("The segment %1 is missing.").arg(Show(basePath + SegmentSuffix(1))));
        return Outcome::Failed;
    }
    const int last = *numbers.rbegin();
    for (int i = 1; i <= last; ++i)
        if (!numbers.count(i)) {
            Problem(QStringLiteral("The segment %1 is missing.").arg(Show(basePath + SegmentSuffix(i))));
            return Outcome::Failed;
        }

    // Every segment open before a byte is written: none can be missing half-way.
    struct Segment {
        UniqueFd fd;
        struct stat st;
        QByteArray path;
    };
    // Keeps each segment's fd and stat, so the segments copied and deleted are the ones checked
    // here, even if names change later.
    std::vector<Segment> segs;
    quint64 total = 0;
    for (int i = 1; i <= last; ++i) {
        Segment s;
        s.path = basePath + SegmentSuffix(i);
        // Opened relative to the listed folder. As in SplitOne, O_NOFOLLOW refuses links and
        // O_NONBLOCK is cleared once the entry is known to be a regular file.
        s.fd = UniqueFd(::openat(srcDir.get(), NameOf(s.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!s.fd.valid()) return AskFailure(FileOpStep::Read, s.path, errno);
        if (::fstat(s.fd.get(), &s.st) != 0) return AskFailure(FileOpStep::Read, s.path, errno);
        if (!S_ISREG(s.st.st_mode)) {
            Problem(QStringLiteral("%1 is not a file.").arg(Show(s.path)));
            return Outcome::Failed;
        }
        ::fcntl(s.fd.get(), F_SETFL, ::fcntl(s.fd.get(), F_GETFL) & ~O_NONBLOCK);
        total += quint64(std::max<off_t>(s.st.st_size, 0));
        segs.push_back(std::move(s));
    }

    // The checksum file, when there is one, says how long the file is: segments that
    // fall short or go beyond it are said before anything is written.
    std::optional<Checksum> sum;
    const QByteArray crcPath = basePath + ".crc";
    // At most 4096 bytes of the checksum file are read. A checksum file that exists but cannot be
    // opened or parsed stops the merge.
    if (QFile f(QFile::decodeName(crcPath)); f.exists()) {
        if (f.open(QIODevice::ReadOnly)) sum = ParseChecksum(f.read(4096));
        if (!sum) {
            Problem(QStringLiteral("%1 is not a checksum file that can be read.").arg(Show(crcPath)));
            return Outcome::Failed;
        }
        // Segments too short for the recorded size mean the next number after the last one is
        // missing.
        if (total < sum->size) {
            Problem(QStringLiteral("The segment %1 is missing.").arg(Show(basePath + SegmentSuffix(last + 1))));
            return Outcome::Failed;
        }
        // When the segments add up to more than the recorded size, this looks for the segment at
        // which the running sum reaches that size. For example, with segments of 1000, 1000, 500
        // and 800 bytes and a size of 2500, the sum hits 2500 after three segments, so .004 is
        // named as not belonging. If no segment boundary matches, the sizes simply do not add up.
        if (total > sum->size) {
            quint64 sofar = 0;
            std::size_t k = 0;
            while (k < segs.size() && sofar < sum->size) sofar += quint64(segs[k++].st.st_size);
            if (sofar == sum->size && k < segs.size())
                Problem(QStringLiteral("The segment %1 does not belong to the file: it is %2 bytes long.")
                            .arg(Show(segs[k].path))
                            .arg(sum->size));
            else
                Problem(QStringLiteral("The segments of %1 do not add up to its %2 bytes.").arg(Show(basePath)).arg(sum->size));
            return Outcome::Failed;
        }
    }

    // The series name is used as the source name, so the mask applies to it just as it would to a
    // single file.
    const QByteArray target = TargetPath(m_data.srcFolder, series, m_data.destination, m_data.nameMask);
    const QByteArray folder = FolderOf(target);
    const QByteArray targetName = NameOf(target);
    if (!IsValidItemName(targetName)) {
        Problem(QStringLiteral("%1: not a valid name for the merged file.").arg(Show(target)));
        return Outcome::Failed;
    }
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return AskFailure(FileOpStep::Write, folder, errno);
    bool replace = false;
    struct stat ex;
    // An existing target must not be one of the segments or a folder. Otherwise the user is asked
    // once, with the first segment shown as the source.
    if (::fstatat(dir.get(), targetName.constData(), &ex, AT_SYMLINK_NOFOLLOW) == 0) {
        for (const Segment& s : segs)
            if (s.st.st_dev == ex.st_dev && s.st.st_ino == ex.st_ino) {
                Problem(QStringLiteral("%1: the merged file would be one of its segments.").arg(Show(target)));
                return Outcome::Failed;
            }
        if (S_ISDIR(ex.st_mode)) {
            Problem(QStringLiteral("%1: a folder has the name of the merged file.").arg(Show(target)));
            return Outcome::Failed;
        }
        replace = MayReplace(segs.front().path, segs.front().st, target, ex);
        if (!replace) return m_cancelled ? Outcome::Cancelled : Outcome::Done;
    }
    // Needs room for the whole file at once, since it is written as one temporary file.
    if (!EnoughSpace(dir.get(), total)) {
        Problem(QStringLiteral("There is not enough free space to create the file:\n%1").arg(Show(target)));
        return Outcome::Failed;
    }

    m_status.bytesTotal += total;
    Temps temps(dir.get());
    UniqueFd out;
    int err = 0;
    // A single output file: each segment is copied in at the offset where the previous one ended.
    const QByteArray temp = CreateTemp(dir.get(), &out, &err);
    if (temp.isEmpty()) return AskFailure(FileOpStep::Write, target, err);
    temps.names.push_back(temp);
    quint32 crc = 0;
    quint64 offset = 0;
    for (const Segment& s : segs) {
        if (Cancelled()) return Outcome::Cancelled;
        m_status.currentItem = s.path;
        Report(true);
        const quint64 len = quint64(std::max<off_t>(s.st.st_size, 0));
        // A CRC is computed only when a checksum file was read.
        err = CopyRange(s.fd.get(), 0, out.get(), offset, len, sum ? &crc : nullptr, target);
        if (err == ECANCELED) return Outcome::Cancelled;
        if (err == kShrank) {
            Problem(QStringLiteral("%1 changed while it was merged.").arg(Show(s.path)));
            return Outcome::Failed;
        }
        if (err) return AskFailure(FileOpStep::Write, target, err);
        offset += len;
    }
    if (sum) {
        const bool matched = crc == sum->crc;
        // The outcome of the check is recorded whether or not the CRCs matched.
        m_report->verified.push_back({target, matched});
        if (!matched) {
            // A damaged file never takes the real name.
            Problem(QStringLiteral("%1: the merged data does not match its checksum (CRC-32 %2, expected %3); "
                                   "a segment is damaged.")
                        .arg(Show(target), QString::number(crc, 16).toUpper().rightJustified(8, QLatin1Char('0')),
                             QString::number(sum->crc, 16).toUpper().rightJustified(8, QLatin1Char('0'))));
            return Outcome::Failed;
        }
    }
    // The last segment's times and permissions.
    const struct stat& lastSt = segs.back().st;
    ::fchmod(out.get(), lastSt.st_mode & 07777);
    const timespec times[2] = {lastSt.st_atim, lastSt.st_mtim};
    ::futimens(out.get(), times);
    // As in SplitOne, the data is made durable before any segment may be deleted.
    if (m_opts.deleteSource && ::fdatasync(out.get()) != 0) return AskFailure(FileOpStep::Write, target, errno);
    if (::close(out.Release()) != 0) return AskFailure(FileOpStep::Write, target, errno);
    // replace was decided above; without it, a file that appeared meanwhile is not overwritten.
    if (const int e = Place(dir.get(), temp, targetName, replace)) {
        Problem(QStringLiteral("%1: %2").arg(Show(target), SystemErrorText(e)));
        return Outcome::Failed;
    }
    temps.Keep();
    m_report->made.push_back(target);
    m_status.itemsDone++;

    // Only now, with the whole series in place, may its segments go.
    if (m_opts.deleteSource) {
        // Each segment is asked about in turn, and only the file opened earlier is removed. The
        // checksum file goes only if every segment went.
        bool allGone = true;
        for (const Segment& s : segs) {
            const YesNoAll a = AskDelete(FileOpQuestion::DeleteMergedSegment, s.path);
            if (a == YesNoAll::Cancel) return Outcome::Cancelled;
            if (a != YesNoAll::Yes && a != YesNoAll::YesToAll) {
                allGone = false;
                continue;
            }
            struct stat now;
            if (::lstat(s.path.constData(), &now) == 0 && now.st_dev == s.st.st_dev && now.st_ino == s.st.st_ino &&
                ::unlink(s.path.constData()) != 0) {
                allGone = false;
                Problem(QStringLiteral("%1: %2").arg(Show(s.path), SystemErrorText(errno)));
            }
        }
        if (allGone && sum) ::unlink(crcPath.constData());
    }
    return Outcome::Done;
}

// Reduces the selection to series names for Merge, then handles the items one by one, retrying an
// item as long as the user says Retry. Items that were declined count as done. A cancelled item
// counts as neither done nor failed. The result is true only when nothing failed and nothing was
// cancelled.
bool Engine::Run() {
    m_data.errorKind = FileOpErr::None;
    std::vector<QByteArray> items = m_opts.merge ? ReduceMergeList(m_data.names) : m_data.names;
    // An empty selection is reported as NothingToDo, yet still counts as success.
    if (items.empty()) {
        m_data.errorKind = FileOpErr::NothingToDo;
        m_data.result = true;
        return true;
    }
    m_status.itemsTotal = items.size();
    bool failed = false;
    for (const QByteArray& item : items) {
        if (Cancelled()) break;
        Outcome o;
        do {
            o = m_opts.merge ? MergeOne(item) : SplitOne(item);
        } while (o == Outcome::Retry && !Cancelled());
        if (o == Outcome::Failed) {
            failed = true;
            m_data.counts.failed++;
        } else if (o == Outcome::Done) {
            m_data.counts.done++;
        }
        // Also stops when a conflict or delete answer cancelled everything while the item itself
        // ended Done.
        if (o == Outcome::Cancelled || m_cancelled) break;
    }
    // A final forced update, so the progress shows the end state regardless of the 100 ms limit.
    Report(true);
    if (m_cancelled)
        m_data.errorKind = FileOpErr::Cancelled;
    else if (failed)
        m_data.errorKind = FileOpErr::ItemsFailed;
    // Cancelled takes precedence over ItemsFailed when both happened.
    m_data.result = m_data.errorKind == FileOpErr::None;
    return m_data.result;
}

}  // namespace

// Each call gets a fresh Engine, so "to all" answers and the copy_file_range fallback last only
// for this operation.
bool DoWork(FileOpData& data, const Options& options, Report* report, FileOpProgress* progress, FileOpAsk* ask) {
    Engine e(data, options, report, progress, ask);
    return e.Run();
}

}  // namespace splitmerge

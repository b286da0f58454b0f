/*
 * Compares two regular files byte for byte and builds a plain-text report of their modification
 * times, sizes and first differing bytes. CompareBytes reads both files in step up to the shorter
 * length and returns a ByteDiff that holds the outcome, the failing file, or the offset and a few
 * bytes from each side. ReadFileFacts supplies size and time through statx. Report joins the time,
 * size and content sections with CR LF line breaks; it takes the ByteDiff as optional, so it can
 * also report a comparison that never ran.
 */
#include "corelib/compare/ByteCompare.h"

#include "corelib/Msg.h"

#include "corelib/FileTimeCompare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace compare {

namespace {

// Reads are larger than the report's blocks: fewer system calls, same result.
constexpr qint64 kReadSize = 1024 * 1024;

// Closes the descriptor when it leaves scope, so every early return in CompareBytes releases both
// files; copying is deleted so that none is closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a regular file for reading without ever blocking in open (a FIFO would).
int OpenRegular(const QByteArray& path, qint64* size, int* error) {
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; it is cleared again once the
    // file is known to be regular.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat st {};
    // A FIFO, a device or a directory is refused here, before any read; a directory is reported as
    // EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *size = qint64(st.st_size);
    return fd;
}

// Reads exactly n bytes; a file that ends early is an error (EIO stands for it).
bool ReadFull(int fd, char* buf, qint64 n, int* error) {
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, size_t(n - got));
        if (r < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        // End of file before n bytes means the file shrank after its size was taken at open.
        if (r == 0) {
            *error = EIO;
            return false;
        }
        got += r;
    }
    return true;
}

// " 2 (Permission denied)": which file failed and why, after the error line's text.
QString Which(const ByteDiff& d) {
    if (!d.file) return {};
    QString s = QStringLiteral(" %1").arg(d.file);
    if (d.error) s += QStringLiteral(" (%1)").arg(SystemErrorText(d.error));
    return s;
}

QString Hex(const QByteArray& bytes) {
    QString s;
    // Each byte becomes a space and two lower-case hex digits: 0x41, 0x0A give " 41 0a".
    for (char c : bytes) s += QString::asprintf(" %02x", unsigned(static_cast<unsigned char>(c)));
    return s;
}

QString Chars(const QByteArray& bytes) {
    QString s;
    for (char c : bytes) {
        s += QLatin1Char(' ');
        s += ReportChar(static_cast<unsigned char>(c));
    }
    return s;
}

}  // namespace

QChar ReportChar(unsigned char byte) {
    // 0x80..0x9F of Windows-1252; 0 marks the slots it leaves unused.
    static const char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Control bytes and 127 show as '.'; 0x80-0x9F go through the table, whose empty slots also
    // show as '.'; 0xA0-0xFF map to the code point of the same number.
    if (byte < 32 || byte == 127) return QLatin1Char('.');
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t c = kHigh[byte - 0x80];
        return c ? QChar(c) : QLatin1Char('.');
    }
    return QChar(char16_t(byte));
}

ByteDiff CompareBytes(const QByteArray& path1, const QByteArray& path2, std::stop_token stop,
                      const std::function<void(qint64, qint64)>& progress) {
    ByteDiff r;
    qint64 size1 = 0, size2 = 0;
    Fd f1(OpenRegular(path1, &size1, &r.error));
    if (f1.get() < 0) {
        r.outcome = ByteDiff::Outcome::OpenError;
        r.file = 1;
        return r;
    }
    Fd f2(OpenRegular(path2, &size2, &r.error));
    if (f2.get() < 0) {
        r.outcome = ByteDiff::Outcome::OpenError;
        r.file = 2;
        return r;
    }
    // Only the common length is compared; anything a longer file has beyond it is left to the size
    // section.
    const qint64 total = std::min(size1, size2);
    // At least one byte, so two empty files still get buffers and reach Equal without a read.
    const qint64 bufSize = std::max<qint64>(1, std::min(total, kReadSize));
    // The nothrow form turns a failed allocation into the NoMemory outcome instead of an
    // exception.
    std::unique_ptr<char[]> b1(new (std::nothrow) char[size_t(bufSize)]);
    std::unique_ptr<char[]> b2(new (std::nothrow) char[size_t(bufSize)]);
    if (!b1 || !b2) {
        r.outcome = ByteDiff::Outcome::NoMemory;
        r.error = ENOMEM;
        return r;
    }
    qint64 done = 0;
    while (done < total) {
        // A stop request is seen only between reads, so cancelling waits for at most one chunk of
        // each file.
        if (stop.stop_requested()) {
            r.outcome = ByteDiff::Outcome::Cancelled;
            return r;
        }
        const qint64 n = std::min(bufSize, total - done);
        // File 1 is read first, so when both would fail, file 1 is the one reported; r.error holds
        // that read's errno.
        if (!ReadFull(f1.get(), b1.get(), n, &r.error)) r.file = 1;
        else if (!ReadFull(f2.get(), b2.get(), n, &r.error)) r.file = 2;
        if (r.file) {
            r.outcome = ByteDiff::Outcome::ReadError;
            return r;
        }
        if (std::memcmp(b1.get(), b2.get(), size_t(n)) != 0) {
            qint64 at = 0;
            while (b1[size_t(at)] == b2[size_t(at)]) ++at;
            r.outcome = ByteDiff::Outcome::Differ;
            r.offset = done + at;
            const qint64 blockEnd = (r.offset / kReportBlock + 1) * kReportBlock;
            // Up to 10 bytes are kept, stopping at the end of the report block that holds the
            // offset and at the end of the shorter file: a difference 3 bytes before the nearer of
            // those ends keeps 3.
            const qint64 keep = std::min({qint64(10), blockEnd - r.offset, total - r.offset});
            r.bytes1 = QByteArray(b1.get() + at, keep);
            r.bytes2 = QByteArray(b2.get() + at, keep);
            return r;
        }
        done += n;
        // After each chunk, progress is given the bytes done so far and the common length.
        if (progress) progress(done, total);
    }
    // Equal only means the common prefix matched; ContentSection adds a note when the sizes
    // differ.
    r.outcome = ByteDiff::Outcome::Equal;
    return r;
}

std::optional<FileFacts> ReadFileFacts(const QByteArray& path, int* error) {
    struct statx sx;
    // Flags 0 follow a symbolic link, so the facts are those of its target.
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME, &sx) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    if (!S_ISREG(sx.stx_mode)) {
        if (error) *error = S_ISDIR(sx.stx_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    FileFacts f;
    f.size = qint64(sx.stx_size);
    f.timeKnown = (sx.stx_mask & STATX_MTIME) != 0;
    f.mtimeTicks = NanosToTicks(qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec);
    return f;
}

QString TimeSection(const FileFacts& f1, const FileFacts& f2) {
    QString s = QStringLiteral("Last Modification: ");
    if (!f1.timeKnown || !f2.timeKnown) return s + QStringLiteral("ERROR\r\n");
    if (f1.mtimeTicks == f2.mtimeTicks) return s + QStringLiteral("No Difference\r\n");
    // The divisors treat the gap as ticks of 100 ns: 864000000000 per day, 36000000000 per hour.
    const qint64 d = f1.mtimeTicks > f2.mtimeTicks ? f1.mtimeTicks - f2.mtimeTicks : f2.mtimeTicks - f1.mtimeTicks;
    s += QStringLiteral("\r\n   File %1 is newer by").arg(f1.mtimeTicks > f2.mtimeTicks ? 1 : 2);
    if (const qint64 days = d / 864000000000LL) s += QStringLiteral(" %1 day(s)").arg(days);
    if (const qint64 hours = (d / 36000000000LL) % 24) s += QStringLiteral(" %1 hour(s)").arg(hours);
    if (const qint64 minutes = (d / 600000000LL) % 60) s += QStringLiteral(" %1 minute(s)").arg(minutes);
    const int sec = int((d / 10000000) % 60), ms = int((d / 10000) % 1000), us = int((d / 10) % 1000),
              t = int(d % 10);
    // Seconds are printed down to the finest nonzero digit: a gap of 1 hour and 0.5 ms gives " 1
    // hour(s) 0.000500 seconds", and a gap of whole minutes prints no seconds part.
    if (t != 0)
        s += QString::asprintf(" %d.%03d%03d%d seconds", sec, ms, us, t);
    else if (us != 0)
        s += QString::asprintf(" %d.%03d%03d seconds", sec, ms, us);
    else if (ms != 0)
        s += QString::asprintf(" %d.%03d seconds", sec, ms);
    else if (sec != 0)
        s += QStringLiteral(" %1 second(s)").arg(sec);
    return s + QStringLiteral("\r\n");
}

QString SizeSection(const FileFacts& f1, const FileFacts& f2) {
    QString s = QStringLiteral("\r\nFile sizes: ");
    if (f1.size == f2.size) return s + QStringLiteral("No Difference\r\n");
    const bool first = f1.size > f2.size;
    return s + QStringLiteral("\r\n   File %1 is larger by %2 byte(s)\r\n")
                   .arg(first ? 1 : 2)
                   .arg(quint64(first ? f1.size - f2.size : f2.size - f1.size));
}

QString ContentSection(const FileFacts& f1, const FileFacts& f2, const std::optional<ByteDiff>& diff) {
    QString s = QStringLiteral("\r\nContents: ");
    // Empty files are reported from their sizes before diff is looked at, since no bytes of them
    // were compared.
    if (f1.size == 0 && f2.size == 0) return s + QStringLiteral("\r\n   Both files are empty\r\n");
    if (f1.size == 0 || f2.size == 0)
        return s + QStringLiteral("\r\n   File %1 is empty\r\n").arg(f1.size == 0 ? 1 : 2);
    // A missing ByteDiff is reported as an open failure that names no file.
    if (!diff) return s + QStringLiteral("ERROR: cannot open file\r\n");
    using O = ByteDiff::Outcome;
    switch (diff->outcome) {
        case O::OpenError:
            return s + QStringLiteral("ERROR: cannot open file") + Which(*diff) + QStringLiteral("\r\n");
        case O::NoMemory:
            return s + QStringLiteral("ERROR: not enough memory\r\n");
        // A failed read says so and nothing more: what was not read is not known to
        // be equal.
        case O::ReadError:
            return s + QStringLiteral("ERROR: cannot read from file") + Which(*diff) + QStringLiteral("\r\n");
        case O::Cancelled:
            return s + QStringLiteral("Aborted\r\n");
        case O::Differ:
            s += QStringLiteral("\r\n   Found difference at byte offset %1 (0x%2):")
                     .arg(quint64(diff->offset))
                     .arg(QString::number(quint64(diff->offset), 16).toUpper());
            s += QStringLiteral("\r\n   File 1:") + Hex(diff->bytes1) + QStringLiteral(" [") + Chars(diff->bytes1) +
                 QStringLiteral(" ]");
            s += QStringLiteral("\r\n   File 2:") + Hex(diff->bytes2) + QStringLiteral(" [") + Chars(diff->bytes2) +
                 QStringLiteral(" ]");
            return s + QStringLiteral("\r\n");
        case O::Equal:
            break;
    }
    s += QStringLiteral("No Difference");
    if (f1.size != f2.size) s += QStringLiteral(" (up to the length of the shortest file)");
    return s + QStringLiteral("\r\n");
}

QString Report(const FileFacts& f1, const FileFacts& f2, const std::optional<ByteDiff>& diff) {
    // Each later section begins with CR LF, which leaves a blank line between sections.
    return TimeSection(f1, f2) + SizeSection(f1, f2) + ContentSection(f1, f2, diff);
}

}  // namespace compare

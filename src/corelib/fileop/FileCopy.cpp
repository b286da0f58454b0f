#include "corelib/fileop/FileCopy.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fileop {

namespace {

// copy_file_range pieces: large enough for the kernel to stream, small enough to see
// Cancel a few times a second on a slow disk.
constexpr quint64 kRangeChunk = 8u << 20;
constexpr std::size_t kBufferSize = 1u << 20;
constexpr quint64 kToEof = std::numeric_limits<quint64>::max();

// The file system cannot do this one; another way can.
bool Unsupported(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTTY ||
           err == EBADF || err == EPERM || err == ETXTBSY;
}

class Copier {
public:
    Copier(int in, int out, quint64 size, const DataCopyHooks& hooks)
        : m_in(in), m_out(out), m_size(size), m_hooks(hooks) {}

    bool usedRange = false;
    bool usedBuffer = false;

    // Copies [off, off + len) (or to the end of the file) at the same offsets.
    int Range(quint64 off, quint64 len) {
        const quint64 end = len == kToEof ? kToEof : off + len;
        while (off < end) {
            const quint64 want =
                std::min<quint64>(end - off, m_useRange ? kRangeChunk : kBufferSize);
            if (const int err = Before(off, want)) return err;
            if (m_useRange) {
                loff_t inOff = loff_t(off), outOff = loff_t(off);
                const ssize_t n =
                    ::copy_file_range(m_in, &inOff, m_out, &outOff, std::size_t(want), 0);
                if (n > 0) {
                    usedRange = true;
                    off += quint64(n);
                    Bytes(quint64(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && !Unsupported(errno)) return errno;
                // 0 at the size: the end. Before it: a file that shrank, or a file system
                // whose files claim to be empty (proc and the like); reading says which.
                if (n == 0 && off >= m_size) break;
                m_useRange = false;
            }
            const ssize_t got = Buffered(off, want);
            if (got < 0) return int(-got);
            if (got == 0) break;  // the end
            off += quint64(got);
        }
        return 0;
    }

private:
    int Before(quint64 off, quint64 count) {
        return m_hooks.beforeChunk ? m_hooks.beforeChunk(off, count) : 0;
    }
    void Bytes(quint64 n) {
        if (m_hooks.onBytes) m_hooks.onBytes(n);
    }

    // One read and its writes; the bytes read, 0 at the end, or -errno.
    ssize_t Buffered(quint64 off, quint64 want) {
        if (!m_buffer) m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
        usedBuffer = true;
        ssize_t n;
        do
            n = ::pread(m_in, m_buffer.get(), std::size_t(std::min<quint64>(want, kBufferSize)),
                        off_t(off));
        while (n < 0 && errno == EINTR);
        if (n <= 0) return n < 0 ? -errno : 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(m_out, m_buffer.get() + done, std::size_t(n - done), off_t(off) + done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return -errno;
            if (w == 0) return -EIO;
            done += w;
        }
        Bytes(quint64(n));
        return n;
    }

    int m_in, m_out;
    quint64 m_size;  // as stat said
    const DataCopyHooks& m_hooks;
    bool m_useRange = true;
    std::unique_ptr<char[]> m_buffer;
};

}  // namespace

int CopyData(int in, int out, const struct stat& st, const DataCopyHooks& hooks,
             CopyMethod* method) {
    const quint64 size = st.st_size > 0 ? quint64(st.st_size) : 0;
    if (method) *method = CopyMethod::Buffered;
    if (size >= kBufferSize) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

    // A reflink shares the extents: no data to write, all or none.
    if (size > 0 && hooks.allowClone) {
        if (::ioctl(out, FICLONE, in) == 0) {
            if (method) *method = CopyMethod::Clone;
            if (hooks.onBytes) hooks.onBytes(size);
            return 0;
        }
        if (!Unsupported(errno)) return errno;
        if (hooks.cloneUnsupported) *hooks.cloneUnsupported = true;
    }

    Copier copier(in, out, size, hooks);
    // Fewer blocks than the size: there are holes worth keeping.
    if (size > 0 && quint64(st.st_blocks) * 512 < size) {
        const off_t firstData = ::lseek(in, 0, SEEK_DATA);
        if (firstData >= 0 || errno == ENXIO) {
            if (method) *method = CopyMethod::Sparse;
            quint64 pos = 0;
            while (pos < size) {
                const off_t data = ::lseek(in, off_t(pos), SEEK_DATA);
                if (data < 0) {
                    if (errno == ENXIO) break;  // a hole to the end
                    return errno;
                }
                off_t hole = ::lseek(in, data, SEEK_HOLE);
                if (hole < 0) return errno;
                const quint64 dataEnd = std::min<quint64>(quint64(hole), size);
                if (quint64(data) >= size) break;
                if (hooks.onBytes && quint64(data) > pos) hooks.onBytes(quint64(data) - pos);
                if (const int err = copier.Range(quint64(data), dataEnd - quint64(data)))
                    return err;
                pos = dataEnd;
            }
            if (hooks.onBytes && pos < size) hooks.onBytes(size - pos);
            if (::ftruncate(out, off_t(size)) != 0) return errno;
            return 0;
        }
    }

    // Up to the size stat gave; a file that claims to be empty is read to its end.
    if (const int err = copier.Range(0, size > 0 ? size : kToEof)) return err;
    if (method) *method = copier.usedBuffer ? CopyMethod::Buffered : CopyMethod::CopyFileRange;
    return 0;
}

}  // namespace fileop

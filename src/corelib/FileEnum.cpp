/*
 * Reads one folder's entries in a single pass for side-by-side comparison. Start opens the folder,
 * notes whether its volume keeps coarse times, stats each name without following links and sorts
 * the result by name; Next and Current then step through that sorted copy, and the Compare methods
 * weigh this enumerator's current entry against another's. A read error part way through discards
 * everything, so a caller sees the whole folder or nothing.
 */
#include "corelib/FileEnum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr long kMsdosMagic = 0x4d44;      // vfat, msdos
constexpr long kExfatMagic = 0x2011BAB0;  // exfat

// One second and 250 ns gives 10000002 ticks: the nanoseconds are divided by 100 and rounded down.
qint64 TimespecTicks(const timespec& t) { return NanosToTicks(qint64(t.tv_sec) * 1000000000 + t.tv_nsec); }

}  // namespace

bool IsCoarseTimeVolume(int fd) {
    struct statfs fs;
    // A volume whose type cannot be read is treated as keeping fine times.
    if (::fstatfs(fd, &fs) != 0) return false;
    return long(fs.f_type) == kMsdosMagic || long(fs.f_type) == kExfatMagic;
}

bool FileEnum::Start(const QByteArray& folder, const QByteArray& mask) {
    m_entries.clear();
    m_pos = size_t(-1);
    m_error = 0;
    m_coarse = false;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_coarse = IsCoarseTimeVolume(fd);
    // On success the DIR owns fd and closedir closes it; only on failure must fd be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    const bool all = mask.isEmpty() || mask == "*";
    // errno is cleared before every readdir so a null return can be told apart: the end of the
    // folder leaves it zero, a read error sets it.
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // With FNM_PERIOD a leading dot must be matched literally, so *.txt does not pick .a.txt.
        if (!all && ::fnmatch(mask.constData(), name, FNM_PERIOD) != 0) continue;
        struct stat st;
        // An entry gone since readdir is simply not there.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry e;
        e.name = QByteArray(name);
        e.isFolder = S_ISDIR(st.st_mode);
        e.isLink = S_ISLNK(st.st_mode);
        e.size = e.isFolder ? 0 : qint64(st.st_size);
        e.mtimeTicks = TimespecTicks(st.st_mtim);
        m_entries.push_back(std::move(e));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        // Half a folder compared as if it were whole would report false differences.
        m_entries.clear();
        m_error = readError;
        return false;
    }
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool FileEnum::Next() {
    // m_pos starts at size_t(-1), so the first increment wraps to 0; once past the end it stops
    // growing and every later call answers false. Current is only valid after a call that returned
    // true.
    if (m_pos != size_t(-1) && m_pos >= m_entries.size()) return false;
    ++m_pos;
    return m_pos < m_entries.size();
}

int FileEnum::CompareLastWrite(const FileEnum& other, const FileTimeCompare& times) const {
    return times.Compare(Current().mtimeTicks, other.Current().mtimeTicks, m_coarse || other.m_coarse);
}

int FileEnum::CompareSize(const FileEnum& other) const {
    const qint64 a = Current().size, b = other.Current().size;
    return a > b ? 1 : a < b ? -1 : 0;
}

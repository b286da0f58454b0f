#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

// Owns a file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : m_fd(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the one held, keeping errno: callers often read it after a failed open
    // whose result replaces a descriptor held before.
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            const int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }
    // Closes and returns 0 or the errno of close (which may report a failed write).
    int Close() {
        if (m_fd < 0) return 0;
        const int r = ::close(std::exchange(m_fd, -1));
        // EINTR: the descriptor is gone all the same on Linux.
        return r == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int m_fd = -1;
};

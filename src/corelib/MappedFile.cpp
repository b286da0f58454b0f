/*
 * Lets a read-only file mapping be read after the file was truncated under it. A process-wide
 * SIGBUS handler, installed once by the first Map, replaces the pages from a fault inside the
 * calling thread's current mapping with zero pages. Map makes its mapping the thread's current one
 * in thread-local state. The destructor clears that state only if it still names this mapping, and
 * Shrank reads the flag the handler set.
 */
#include "corelib/MappedFile.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The mapping this thread reads; the handler only looks at its own thread's.
thread_local char* tMapBegin = nullptr;
thread_local std::size_t tMapSize = 0;
thread_local volatile sig_atomic_t tMapShrank = 0;

struct sigaction gPrevious;

void OnBusError(int sig, siginfo_t* info, void* context) {
    char* const at = static_cast<char*>(info->si_addr);
    if (tMapBegin && at >= tMapBegin && at < tMapBegin + tMapSize) {
        // From the faulting page to the end: zeros, and the read goes on (mmap is safe here).
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        // Rounds down to the page start; with 4096-byte pages, a fault at offset 5000 remaps from
        // offset 4096. Returning then restarts the faulting read, which now finds zeros.
        char* const from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1));
        const std::size_t length = std::size_t(tMapBegin + tMapSize - from);
        if (mmap(from, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            tMapShrank = 1;
            return;
        }
    }
    // Not ours: whoever handled it before, else the default (the program ends).
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = OnBusError;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &gPrevious);
    });
}

}  // namespace

MappedFile::~MappedFile() {
    if (!m_data) return;
    // A mapping that a later Map on this thread replaced as current leaves the state alone, so it
    // keeps covering the newer mapping.
    if (tMapBegin == m_data) {
        tMapBegin = nullptr;
        tMapSize = 0;
    }
    munmap(m_data, m_size);
}

bool MappedFile::Map(int fd, std::size_t size) {
    InstallHandler();
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) return false;
    m_data = static_cast<char*>(m);
    m_size = size;
    tMapBegin = m_data;
    tMapSize = m_size;
    tMapShrank = 0;
    return true;
}

bool MappedFile::Shrank() const {
    return m_data && tMapBegin == m_data && tMapShrank != 0;
}

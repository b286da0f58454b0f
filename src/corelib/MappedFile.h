#pragma once

// A read-only mapping of a file that survives the file shrinking under it. Reading a
// page past a truncated end raises SIGBUS, which would end the program; here the pages
// from the fault on read as zeros instead, and Shrank() says so, so that the reader can
// throw away what it found. One mapping per thread may be read at a time.

#include <cstddef>

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // Maps size bytes of fd from its start; false with errno set when it cannot.
    bool Map(int fd, std::size_t size);
    const char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    // Whether a read found the file shorter than it was mapped.
    bool Shrank() const;

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
};

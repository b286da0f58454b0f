#include "corelib/MappedFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// A file cut short while it is mapped reads as zeros past its new end, where the
// program would otherwise die of SIGBUS; one left alone reads as it is.
TEST(MappedFile, AFileCutShortReadsAsZerosAndSaysSo) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("f")).toStdString();
    const long page = sysconf(_SC_PAGESIZE);
    const std::string bytes(std::size_t(page * 3), 'x');
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));

    {
        MappedFile whole;
        ASSERT_TRUE(whole.Map(fd, bytes.size()));
        EXPECT_EQ(std::string(whole.Data(), whole.Size()), bytes);
        EXPECT_FALSE(whole.Shrank());
    }

    MappedFile cut;
    ASSERT_TRUE(cut.Map(fd, bytes.size()));
    ASSERT_EQ(::ftruncate(fd, page), 0);
    const volatile char* data = cut.Data();
    EXPECT_EQ(data[page - 1], 'x');
    EXPECT_FALSE(cut.Shrank());
    EXPECT_EQ(data[page + 10], 0);  // past the new end: no signal
    EXPECT_EQ(data[3 * page - 1], 0);
    EXPECT_TRUE(cut.Shrank());
    EXPECT_EQ(data[0], 'x');  // what was before the end stays
    ::close(fd);
}

}  // namespace

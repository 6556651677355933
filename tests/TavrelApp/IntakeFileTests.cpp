/*
 * Checks which paths readIntakeFile accepts, and the exact sentence it fails with for the others.
 * Apart from /dev/zero, the paths lie in a temporary folder, and failureOf turns a thrown
 * IntakeFailure into its sentence so that refusals can be compared as plain text.
 */
#include "TavrelApp/IntakeFile.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

QString failureOf(const fs::path& path) {
    try {
        readIntakeFile(qpath(path));
    } catch (const IntakeFailure& failure) {
        return failure.sentence();
    }
    // Marks a path that was read without a failure, so a wrong acceptance shows up as a text
    // mismatch.
    return QStringLiteral("(read)");
}

TEST(IntakeFile, RefusesWhatIsNoBoundedRegularFileBeforeReading) {
    test::TempDir dir;
    const fs::path fifo = dir.path() / "pipe.csv";
    // Nothing opens the writing end, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder.csv";
    fs::create_directory(folder);
    // A sparse file: its size is checked, its bytes are never read.
    const fs::path huge = dir.path() / "huge.csv";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 2 << 30 bytes is 2 GiB, above the 1 GB limit; in a 32-bit int the shift would overflow,
        // hence off_t.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    struct Case {
        fs::path path;
        QString sentence;
    };
    const Case cases[] = {
        {fifo, QStringLiteral("“pipe.csv” isn’t a regular file, so Corvane doesn’t read it.")},
        {"/dev/zero", QStringLiteral("“zero” isn’t a regular file, so Corvane doesn’t read it.")},
        {folder, QStringLiteral("“folder.csv” is a folder. Choose a file inside it.")},
        {huge, QStringLiteral("“huge.csv” is larger than 1 GB, more than Corvane reads.")},
        {dir.path() / "gone.csv", QStringLiteral("“gone.csv” couldn’t be found.")},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.path), c.sentence) << c.path;
}

TEST(IntakeFile, FollowsASymbolicLinkToAFile) {
    test::TempDir dir;
    const auto target = dir.write("clients.csv", "Name\nAnn Lee\n");
    fs::create_symlink(target, dir.path() / "link.csv");
    const IntakeFile file = readIntakeFile(qpath(dir.path() / "link.csv"));
    EXPECT_EQ(file.data, "Name\nAnn Lee\n");
    // The name is the link's own, not that of its target.
    EXPECT_EQ(file.fileName, QStringLiteral("link.csv"));
    EXPECT_EQ(readIntakeFile(qpath(dir.write("empty.csv", ""))).data, "");
}

}  // namespace
}  // namespace corvane

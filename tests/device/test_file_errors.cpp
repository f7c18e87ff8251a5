/*
 * Checks how system error numbers map to file error categories and to the German and English
 * failure messages. Also checks ExclusiveFile, each test in its own temporary folder. Create
 * empties and holds a file and returns 0 or an error number. Write adds to it, and Close ends the
 * hold with a status. The static ReadAll reads a whole plain file unless another ExclusiveFile
 * holds it.
 */
#include "device/files/exclusive_file.h"
#include "device/files/file_error_cause.h"

#include "app/texts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace koravin;

namespace {
std::string Contents(const std::string& path) {
    // A missing file gives an empty string, not a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(FileErrorCause, SystemErrorsMapToCategories) {
    // Each pair is an error number and its category. Several errors share a category, such as
    // ENOTDIR, ENAMETOOLONG and ELOOP, and also EINVAL and EISDIR.
    const std::pair<int, int> cases[] = {
        {0, 0},       {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4},
        {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EIO, 10},  {EWOULDBLOCK, 11},
        {ENOSPC, 13}, {EDQUOT, 13}, {EINVAL, 1},  {EISDIR, 1},
    };
    for (const auto& [error, cause] : cases)
        EXPECT_EQ(FileErrorCause(error), cause) << "errno " << error;
}

TEST(FileErrorCause, MessageNamesTheFileWithoutItsFolder) {
    // The language is a global setting, so it is set before each expectation. In both languages
    // only the part after the last '/' is named, and the error number appears as given.
    SetCurrentLanguage(kGerman);
    EXPECT_EQ(FileFailureText(QStringLiteral("/tmp/x/Liste.csv"), ENOENT),
              QString::fromUtf8("Datei 'Liste.csv' konnte nicht geöffnet werden\nFehlercode: 2\n"));
    SetCurrentLanguage(kUsEnglish);
    EXPECT_EQ(FileFailureText(QStringLiteral("a/b.csv"), EWOULDBLOCK),
              QStringLiteral("file 'b.csv' not found\\error: 11\n"));
}

TEST(ExclusiveFile, ReplacesContentAndReportsOpenFailures) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("list.csv")).toStdString();
    std::ofstream(path) << "old content that is longer";

    ExclusiveFile file;
    ASSERT_EQ(file.Create(path), 0);
    file.Write("new\n");
    EXPECT_EQ(file.Close(), 0);
    // Create truncated the longer old content, so nothing of it is left after "new\n".
    EXPECT_EQ(Contents(path), "new\n");

    EXPECT_EQ(FileErrorCause(file.Create(dir.filePath(QStringLiteral("no/x.csv")).toStdString())),
              FileError::FileNotFound);
    // A path that runs through a plain file as if it were a folder is a bad path, while a missing
    // folder counts as file not found.
    EXPECT_EQ(FileErrorCause(file.Create(path + "/x.csv")), FileError::BadPath);
}

// Saving to a pipe once waited for a reader for good. Only plain files are written, also through
// a link; a pipe (with or without a reader) and a device are refused at once.
TEST(ExclusiveFile, WritesOnlyPlainFiles) {
    QTemporaryDir dir;
    const std::string pipe = dir.filePath(QStringLiteral("pipe")).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ExclusiveFile file;
    // Without a reader, the pipe is refused at once with ENXIO instead of waiting.
    EXPECT_EQ(file.Create(pipe), ENXIO);
    // O_NONBLOCK lets the test open the reader end without a writer; otherwise this open itself
    // would wait.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(file.Create(pipe), EINVAL);
    // Write and Close after a failed Create must do nothing harmful: Close still reports 0.
    file.Write("lost");
    EXPECT_EQ(file.Close(), 0);
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0); // nothing went into the pipe
    ::close(reader);
    EXPECT_EQ(FileErrorCause(file.Create("/dev/null")), FileError::Generic);

    const std::string target = dir.filePath(QStringLiteral("target.ini")).toStdString();
    const std::string link = dir.filePath(QStringLiteral("link.ini")).toStdString();
    std::ofstream(target) << "old";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // A link is followed, so the new content lands in its target.
    ASSERT_EQ(file.Create(link), 0);
    file.Write("new");
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(Contents(target), "new");
}

TEST(ExclusiveFile, FileInUseIsASharingViolationAndStaysUntouched) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("list.csv")).toStdString();
    ExclusiveFile holder;
    ASSERT_EQ(holder.Create(path), 0);
    holder.Write("held");
    holder.Close();
    // Opening it again empties it; the second Create below must leave it alone.
    ASSERT_EQ(holder.Create(path), 0); // empties it and holds it
    holder.Write("kept");

    ExclusiveFile second;
    EXPECT_EQ(FileErrorCause(second.Create(path)), FileError::SharingViolation);
    EXPECT_EQ(holder.Close(), 0);
    // "kept" proves the refused Create neither emptied the file nor wrote to it.
    EXPECT_EQ(Contents(path), "kept");
}

TEST(ExclusiveFile, LargeWritesArriveWhole) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("big.csv")).toStdString();
    std::string expected;
    ExclusiveFile file;
    ASSERT_EQ(file.Create(path), 0);
    // Lines of 0 to 96 characters, followed by one 200000-byte write: the file must hold them all,
    // whole and in order, however the writes are buffered.
    for (int i = 0; i < 20000; ++i) {
        const std::string line = std::to_string(i) + ";" + std::string(i % 97, 'x') + "\n";
        expected += line;
        file.Write(line);
    }
    file.Write(std::string(200000, 'y'));
    expected += std::string(200000, 'y');
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(Contents(path), expected);
}

TEST(ExclusiveFile, ReadsWholePlainFilesThatNoOneHolds) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("config.ini")).toStdString();
    std::string bytes(300000, '\0');
    // Multiplying by 7 makes the bytes cycle through all 256 values, zero included, so any
    // text-mode handling would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
    std::string contents = "old";
    EXPECT_EQ(ExclusiveFile::ReadAll(path, contents), 0);
    EXPECT_EQ(contents, bytes);

    ExclusiveFile holder;
    ASSERT_EQ(holder.Create(path), 0);
    EXPECT_EQ(FileErrorCause(ExclusiveFile::ReadAll(path, contents)), FileError::SharingViolation);
    // A refused read clears the buffer instead of leaving the old content in it.
    EXPECT_TRUE(contents.empty());
    holder.Close();
    EXPECT_EQ(ExclusiveFile::ReadAll(path, contents), 0);
    // Empty because the holder's Create had emptied the file.
    EXPECT_TRUE(contents.empty());

    // Neither a folder nor a pipe is read; the pipe without a writer does not make it wait.
    const std::string pipe = dir.filePath(QStringLiteral("pipe")).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ExclusiveFile::ReadAll(pipe, contents), EINVAL);
    EXPECT_EQ(ExclusiveFile::ReadAll(dir.path().toStdString(), contents), EISDIR);
    EXPECT_EQ(FileErrorCause(ExclusiveFile::ReadAll(path + ".missing", contents)),
              FileError::FileNotFound);
}

// Judging the update tool's log: the last message, byte for byte, read from the end a chunk at a
// time, never past the log's end, and the log opened with no sharing.

#include "bus/update_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace koravin {
namespace {

const std::string kStamp = "2026-03-02 14:03:22.417 ezbl_comm: ";

TEST(UpdateLogTest, JudgesTheLastMessageByteForByte) {
    struct Case {
        const char* what;
        std::string log;
        bool succeeded;
        std::string lastMessage;
    };
    const Case cases[] = {
        {"success behind a time stamp with colons",
         kStamp + "Written 100 %\r\n" + kStamp + "Operation completed successfully\r\n", true,
         "Operation completed successfully\r\n"},
        {"success with a bare line feed", kStamp + "Operation completed successfully\n", false,
         "Operation completed successfully\n"},
        {"a further line with a colon",
         kStamp + "Operation completed successfully\r\n" + kStamp + "Port closed\r\n", false,
         "Port closed\r\n"},
        {"a further line without one", kStamp + "Operation completed successfully\r\nbye\r\n",
         false, "Operation completed successfully\r\nbye\r\n"},
        {"success in other case", kStamp + "operation completed successfully\r\n", false,
         "operation completed successfully\r\n"},
        {"success and a blank", kStamp + "Operation completed successfully\r\n ", false,
         "Operation completed successfully\r\n "},
        {"another character behind the colon", "x:\tOperation completed successfully\r\n", true,
         "Operation completed successfully\r\n"},
        {"no blank behind the colon", "x:Operation completed successfully\r\n", false,
         "peration completed successfully\r\n"},
        {"empty", "", false, ""},
        {"no colon at all", "Operation completed successfully\r\n", false,
         "Operation completed successfully\r\n"},
        {"colon at the very end", "abc:", false, ""},
        {"colon and one character", "abc: ", false, ""},
        {"binary", std::string("\0\xFF:\x01\x02\x03", 6), false, std::string("\x02\x03", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Chunks of every size, so that the colon falls on and around their borders.
        for (const std::size_t chunk : {1, 2, 3, 7, 4096}) {
            const LogJudgement judgement = JudgeUpdateLog(
                c.log.size(),
                [&](std::uint64_t offset, char* buffer, std::size_t size) {
                    // Never past the end.
                    EXPECT_LE(offset + size, c.log.size());
                    return c.log.copy(buffer, size, static_cast<std::size_t>(offset));
                },
                chunk);
            EXPECT_EQ(judgement.succeeded, c.succeeded);
            EXPECT_EQ(judgement.lastMessage, c.lastMessage);
            EXPECT_FALSE(judgement.cut);
        }
    }
}

TEST(UpdateLogTest, AHugeLogIsReadInChunksAndItsLongLastMessageIsCut) {
    const std::uint64_t size = 64ULL << 20; // 64 MiB without a colon but near its start
    std::size_t largestRead = 0;
    std::uint64_t bytesRead = 0;
    const LogJudgement judgement =
        JudgeUpdateLog(size, [&](std::uint64_t offset, char* buffer, std::size_t length) {
            EXPECT_LE(offset + length, size);
            largestRead = std::max(largestRead, length);
            bytesRead += length;
            for (std::size_t i = 0; i < length; ++i)
                buffer[i] = offset + i == 10 ? ':' : 'x';
            return length;
        });
    EXPECT_FALSE(judgement.succeeded);
    EXPECT_TRUE(judgement.cut);
    EXPECT_EQ(judgement.lastMessage, std::string(kShownMessageLimit, 'x'));
    EXPECT_LE(largestRead, std::size_t{4096});
    EXPECT_LE(bytesRead, size + kShownMessageLimit);
}

class UpdateLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/koravin-update-log.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(UpdateLogFileTest, OpensWithNoSharing) {
    const std::string path = Write("2026-03-02_14-03-22_KORAVIN_Firmware_Update.log",
                                   kStamp + "Operation completed successfully\r\n");
    EXPECT_EQ(ReadUpdateLog(path).error, 0);
    EXPECT_TRUE(ReadUpdateLog(path).judgement.succeeded);

    // While the tool holds its lock the log cannot be judged.
    const int tool = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(flock(tool, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ReadUpdateLog(path).error, EWOULDBLOCK);
    close(tool);
    EXPECT_EQ(ReadUpdateLog(path).error, 0);

    EXPECT_EQ(ReadUpdateLog((folder_ / "never-written.log").string()).error, ENOENT);
    // A FIFO in its place neither blocks the window nor counts as a log.
    const std::string fifo = (folder_ / "fifo.log").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadUpdateLog(fifo).error, EINVAL);
    // Nor does a link planted at the log's name, which the tool refused to write: its target's
    // success line is not the tool's word.
    const std::string planted = (folder_ / "planted.log").string();
    ASSERT_EQ(symlink(path.c_str(), planted.c_str()), 0);
    const LogReading linked = ReadUpdateLog(planted);
    EXPECT_EQ(linked.error, ELOOP);
    EXPECT_FALSE(linked.judgement.succeeded);
}

} // namespace
} // namespace koravin

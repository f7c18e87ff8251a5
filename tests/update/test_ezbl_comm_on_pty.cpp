// The program ezbl_comm against koravin-sim on real ptys: its exit status and its log, whose
// last line is all the register window judges.

#include "../sim/simulator_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace koravin::update {
namespace {

using sim::test::SimulatorProcess;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a program holds a flock on the file: /proc/locks names it by device and inode.
bool IsFlocked(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    char file[64];
    std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    }
    return false;
}

class EzblCommOnPtyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        simulator_ = new SimulatorProcess({"COM4:1@9600,even,1,mode=update",
                                           "COM5:1@9600,even,1,mode=update,transfer=fail",
                                           "COM6:1@9600,even,1"});
        ASSERT_TRUE(simulator_->Ready());
    }
    static void TearDownTestSuite() {
        delete simulator_;
        simulator_ = nullptr;
    }

    std::filesystem::path LogPath() const { return simulator_->PortsDir().parent_path() / "t.log"; }

    // Starts the tool; without a fresh log, whatever lies at the log's name stays there.
    pid_t Start(const std::vector<std::string>& arguments, bool freshLog = true) {
        if (freshLog)
            std::filesystem::remove(LogPath());
        std::vector<const char*> argv{KORAVIN_UPDATE_TOOL};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, KORAVIN_UPDATE_TOOL, nullptr, nullptr,
                        const_cast<char**>(argv.data()), environ) != 0)
            return -1;
        return pid;
    }

    // Its exit status; -1 if it did not end within 20 s.
    static int Finish(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            usleep(10'000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    std::vector<std::string> Arguments(const char* com, const std::string& artifact,
                                       const char* timeout = "-timeout=5000") {
        return {std::string("-com=") + com, "-baud=460800", timeout, "-log=" + LogPath().string(),
                "-artifact=" + artifact};
    }

    static SimulatorProcess* simulator_;
};

SimulatorProcess* EzblCommOnPtyTest::simulator_ = nullptr;

const std::string kSample = KORAVIN_FIRMWARE_DIR "/KCM-485_2.15.bl2";
const std::string kDamaged = KORAVIN_FIRMWARE_DIR "/KCM-485_2.15_damaged.bl2";

TEST_F(EzblCommOnPtyTest, EndsItsLogWithTheOutcomeAndExitsZeroOnlyOnSuccess) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitStatus;
        const char* lastMessage;
    };
    // Firmware that is a pipe once kept the tool waiting for a writer, beyond any time-out.
    const std::filesystem::path pipe = LogPath().parent_path() / "firmware-pipe.bl2";
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const Case cases[] = {
        {"damaged firmware", Arguments("COM4", kDamaged), 1,
         "Firmware file is damaged (checksum mismatch)"},
        {"no firmware", Arguments("COM4", kSample + ".missing"), 1, "Firmware file not found"},
        {"firmware that is a folder", Arguments("COM4", KORAVIN_FIRMWARE_DIR), 1,
         "Firmware file cannot be read"},
        {"firmware that is a pipe", Arguments("COM4", pipe.string()), 1,
         "Firmware file cannot be read"},
        {"no such port", Arguments("COM9", kSample), 1, "COM port cannot be opened"},
        {"device not in its update mode", Arguments("COM6", kSample, "-timeout=300"), 1,
         "Device does not answer"},
        {"flash write fails", Arguments("COM5", kSample), 1,
         "Device refused the firmware (flash write failed)"},
        {"bad command line", Arguments("COM0", kSample), 2, "Invalid command line"},
        {"success", Arguments("COM4", kSample), 0, "Operation completed successfully"},
    };
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ezbl_comm: [^\r\n:]+(: [^\r\n]*)?)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = Start(c.arguments);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Finish(pid), c.exitStatus);
        const std::string log = ReadFile(LogPath());
        ASSERT_TRUE(log.ends_with(std::string(" ezbl_comm: ") + c.lastMessage + "\r\n")) << log;
        // Every line is time-stamped and ends with CR LF, and no line feed stands alone.
        std::size_t start = 0;
        for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_TRUE(std::regex_match(log.substr(start, end - start), line))
                << log.substr(start, end - start);
        EXPECT_EQ(start, log.size());
    }
}

// The log's name is known to the second: a link planted there must not make the tool append to
// the file it points to, and a pipe there must not keep it waiting.
TEST_F(EzblCommOnPtyTest, ALogNameThatIsALinkOrAPipeIsNotWritten) {
    const std::filesystem::path victim = LogPath().parent_path() / "victim.txt";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "pipe");
        std::filesystem::remove(LogPath());
        if (link) {
            std::ofstream(victim) << "kept\n";
            std::filesystem::create_symlink(victim, LogPath());
        } else {
            ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
        }
        const pid_t pid = Start(Arguments("COM4", kSample), false);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Finish(pid), 1);
        EXPECT_EQ(ReadFile(victim), "kept\n");
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(LogPath())));
    }
    std::filesystem::remove(LogPath());
    std::filesystem::remove(victim);
}

TEST_F(EzblCommOnPtyTest, HoldsItsLogLockedWhileItRuns) {
    const pid_t pid = Start(Arguments("COM6", kSample, "-timeout=1500"));
    ASSERT_GT(pid, 0);
    // The log is there a moment before its lock: a lock of ours in between would be first.
    bool locked = false;
    for (int i = 0; i < 500 && !locked; ++i) {
        usleep(10'000);
        locked = IsFlocked(LogPath());
    }
    ASSERT_TRUE(locked);
    const int fd = open(LogPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(Finish(pid), 1);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST_F(EzblCommOnPtyTest, WithoutALogItOnlyComplains) {
    const pid_t pid = Start({"-com=COM4", "-baud=460800", "-artifact=" + kSample});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Finish(pid), 2);
}

} // namespace
} // namespace koravin::update

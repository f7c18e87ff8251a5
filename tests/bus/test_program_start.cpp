// Starting another program (the update tool): each argument reaches it as it is, in the given
// working directory; a refusal comes back with the system's own text; the tool's descriptors stay
// with the tool.
#include "bus/program_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace koravin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("koravin-start-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Waits (at most 10 s) for the started program to leave its traces.
    static bool AppearsSoon(const fs::path& path) {
        for (int i = 0; i < 1000 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(10ms);
        return fs::exists(path);
    }

    fs::path m_folder;
};

TEST_F(ProgramStartTest, ArgumentsReachTheProgramUnchangedInItsWorkingDirectory) {
    // Relative names: they land in the working directory, each as one file.
    const std::vector<std::string> names{"fw 'neu' \"x\"; $HOME Übung.log", "a*b && c|d > e"};
    const ProgramStart start = StartProgramDetached({"touch", names, m_folder.string()});
    EXPECT_TRUE(start.started);
    EXPECT_TRUE(start.errorText.empty());
    for (const std::string& name : names)
        EXPECT_TRUE(AppearsSoon(m_folder / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2);
}

TEST_F(ProgramStartTest, ARefusalCarriesTheSystemsText) {
    const fs::path notRunnable = m_folder / "ezbl_comm";
    std::ofstream(notRunnable).put('x');
    struct Case {
        fs::path program;
        int error;
    };
    for (const Case& c : {Case{notRunnable, EACCES}, Case{m_folder / "missing", ENOENT}}) {
        const ProgramStart start =
            StartProgramDetached({c.program.string(), {}, m_folder.string()});
        EXPECT_FALSE(start.started);
        EXPECT_EQ(start.errorText, std::strerror(c.error));
    }
    const ProgramStart start =
        StartProgramDetached({"touch", {"x"}, (m_folder / "no such folder").string()});
    EXPECT_FALSE(start.started);
    EXPECT_EQ(start.errorText, std::strerror(ENOENT));
}

TEST_F(ProgramStartTest, TheProgramGetsNoneOfTheToolsDescriptors) {
    // A descriptor the tool holds (a port, a log) without close-on-exec.
    const int held = ::open((m_folder / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(held, 3);
    const fs::path list = m_folder / "descriptors";
    const ProgramStart start = StartProgramDetached(
        {"sh", {"-c", "ls /proc/$$/fd > \"$1\"", "sh", list.string()}, m_folder.string()});
    ::close(held);
    ASSERT_TRUE(start.started);
    ASSERT_TRUE(AppearsSoon(list));
    std::this_thread::sleep_for(50ms);
    std::ifstream in(list);
    std::vector<int> descriptors;
    for (int fd; in >> fd;)
        descriptors.push_back(fd);
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), held), 0);
}

// A starter that blocks SIGINT and SIGTERM (to take them through a signalfd) and ignores SIGPIPE
// hands neither on: the tool can be ended, and its writes to a closed pipe end it as usual.
TEST_F(ProgramStartTest, TheProgramStartsWithDefaultSignals) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &previous), 0);
    const auto ignored = std::signal(SIGPIPE, SIG_IGN);
    // cp copies its own status: the signals as the program found them.
    const ProgramStart start =
        StartProgramDetached({"/bin/cp", {"/proc/self/status", "status.part"}, m_folder.string()});
    std::signal(SIGPIPE, ignored);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(start.started);
    // Read until both lines are there: cp may still be writing.
    std::string blocked;
    std::string ignoredSignals;
    for (int i = 0; i < 1000 && (blocked.empty() || ignoredSignals.empty()); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream lines(m_folder / "status.part");
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("SigBlk:"))
                blocked = line.substr(line.find('\t') + 1);
            if (line.starts_with("SigIgn:"))
                ignoredSignals = line.substr(line.find('\t') + 1);
        }
    }
    EXPECT_EQ(blocked, "0000000000000000");
    EXPECT_EQ(ignoredSignals, "0000000000000000");
}

} // namespace
} // namespace koravin

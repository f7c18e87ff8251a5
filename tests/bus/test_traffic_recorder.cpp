// The continuous recording: new numbered files at the size limit, everything claimed recorded on
// the disk after a crash, and a folder that is read-only, full or gone ends the recording with
// its files whole and nothing counted that is not in them; a FIFO whose reader stops or stalls
// (a live view) neither ends the program nor holds up a stop.
#include "fifo_reader.h"
#include "pcap_reader.h"

#include "bus/traffic/traffic_recorder.h"
#include "bus/traffic/traffic_ring.h"

#include "link/modbus_master.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace koravin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TransactionRecord Transaction(int n) {
    TransactionRecord record;
    record.portNumber = 3;
    record.baudRate = 9600;
    ModbusMaster::BuildRequest(record.request, 1, 3, n, 4, 0);
    record.reply = {1, 3, 8, 0, 1, 0, 3, 0, 0, 0x25, static_cast<std::uint8_t>(n)};
    ModbusMaster::AppendCrc(record.reply);
    record.written = std::chrono::steady_clock::time_point(1s + n * 100ms);
    record.read = record.written + 50ms;
    record.wallTime = std::chrono::system_clock::time_point(1'772'438'400s + n * 100ms);
    return record;
}

// The size of one transaction in a pcap file: two packets of 16 + 20 + 8 bytes and the frames.
constexpr std::size_t kPcapHeader = 24;
constexpr std::size_t kPcapTransaction = 2 * 44 + 8 + 13;

// Waits (really: the recorder writes on a thread of its own) until the test holds.
bool Eventually(const std::function<bool()>& holds) {
    for (int k = 0; k < 500 && !holds(); ++k)
        std::this_thread::sleep_for(10ms);
    return holds();
}

// Runs body in a child process with SIGPIPE at its default (which ends a program), as a program
// that records may have it, and returns the child's wait status. A child that has not ended
// within the limit is killed: it hung.
int InChild(const std::function<int()>& body, std::chrono::seconds limit = 30s) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        ::_exit(body());
    }
    int status = 0;
    for (const auto until = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < until;) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return status;
}

std::string Described(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return std::string("killed by ") + ::strsignal(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGKILL ? " (hung)" : "");
}

// Starts a recording into the FIFO once its reader has opened it (ENXIO until then).
std::shared_ptr<TrafficRecorder> StartOnFifo(const RecordingSettings& settings,
                                             TrafficRecorder::FailureHandler onFailure = {}) {
    int error = ENXIO;
    for (int k = 0; k < 3000 && error == ENXIO; ++k) {
        if (auto recorder = TrafficRecorder::Start(settings, error, onFailure))
            return recorder;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

class TrafficRecording : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("koravin-recording-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_folder);
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

TEST_F(TrafficRecording, GoesOnInNumberedFilesAtTheSizeLimit) {
    // A file of another recording is there already: it is passed over, not overwritten.
    std::ofstream(Path("traffic-003.pcap")) << "older";
    int error = -1;
    auto recorder = TrafficRecorder::Start(
        {Path("traffic.pcap"), CaptureFormat::Pcap, kPcapHeader + 3 * kPcapTransaction}, error);
    ASSERT_TRUE(recorder) << error;
    for (int n = 1; n <= 10; ++n)
        recorder->Take(n, Transaction(n));
    EXPECT_EQ(recorder->Stop(), 0);
    const RecordingProgress progress = recorder->Progress();
    EXPECT_EQ(progress.recorded, 10U);
    EXPECT_EQ(progress.files, 4);
    EXPECT_EQ(progress.file, Path("traffic-005.pcap"));

    EXPECT_EQ(test::ReadWholeFile(Path("traffic-003.pcap")), "older");
    int next = 1;
    for (const char* name :
         {"traffic.pcap", "traffic-002.pcap", "traffic-004.pcap", "traffic-005.pcap"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test::ReadWholeFile(Path(name));
        EXPECT_LE(bytes.size(), kPcapHeader + 3 * kPcapTransaction);
        const test::PcapFile file = test::ReadPcap(bytes);
        EXPECT_TRUE(file.headerGood);
        EXPECT_FALSE(file.cutShort);
        for (std::size_t k = 0; k < file.packets.size(); k += 2, ++next)
            EXPECT_EQ(file.packets[k].payload, Transaction(next).request);
    }
    EXPECT_EQ(next, 11);
}

TEST_F(TrafficRecording, WhatIsCountedRecordedSurvivesACrash) {
    const std::string path = Path("traffic.jsonl");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program dies at once, without stopping the recorder or closing anything.
        int error = 0;
        auto recorder = TrafficRecorder::Start({path, CaptureFormat::JsonLines}, error);
        if (!recorder)
            ::_exit(1);
        for (int n = 1; n <= 25; ++n)
            recorder->Take(n, Transaction(n));
        while (recorder->Progress().recorded < 25)
            std::this_thread::sleep_for(1ms);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::ifstream file(path);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        ++lines;
        EXPECT_EQ(line.back(), '}');
        EXPECT_NE(line.find("\"sequence\":" + std::to_string(lines) + ","), std::string::npos);
    }
    EXPECT_EQ(lines, 25);
}

TEST_F(TrafficRecording, AFolderThatRefusesTheFileIsToldAtTheStart) {
    int error = 0;
    EXPECT_FALSE(TrafficRecorder::Start({"/dev/full", CaptureFormat::Pcap}, error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_FALSE(TrafficRecorder::Start({Path("gone/traffic.pcap"), CaptureFormat::Pcap}, error));
    EXPECT_EQ(error, ENOENT);
    // Read-only: a folder without write permission, or for root, who may write anyway, sysfs.
    fs::create_directories(m_folder / "read-only");
    fs::permissions(m_folder / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string readOnly =
        ::geteuid() == 0 ? "/sys/koravin-traffic.pcap" : Path("read-only/traffic.pcap");
    EXPECT_FALSE(TrafficRecorder::Start({readOnly, CaptureFormat::Pcap}, error));
    EXPECT_EQ(error, EACCES);
}

TEST_F(TrafficRecording, AFolderThatVanishesEndsTheRecordingAndTheLostAreCounted) {
    fs::create_directories(m_folder / "captures");
    std::atomic<int> told = 0;
    RecordingProgress atFailure;
    int error = 0;
    auto recorder = TrafficRecorder::Start({Path("captures/traffic.pcap"), CaptureFormat::Pcap},
                                           error, [&](const RecordingProgress& progress) {
                                               atFailure = progress;
                                               ++told;
                                           });
    ASSERT_TRUE(recorder);
    recorder->Take(1, Transaction(1));
    ASSERT_TRUE(Eventually([&] { return recorder->Progress().recorded == 1; }));
    fs::remove_all(m_folder / "captures");
    recorder->Take(2, Transaction(2));
    ASSERT_TRUE(Eventually([&] { return told == 1; }));
    EXPECT_EQ(atFailure.error, ENOENT);
    EXPECT_EQ(atFailure.failedFile, Path("captures/traffic.pcap"));
    // The transaction written before went with the file: none is recorded.
    EXPECT_EQ(atFailure.recorded, 0U);
    EXPECT_EQ(atFailure.lost, 2U);
    EXPECT_FALSE(atFailure.running);
    // Nothing more is taken, and the end says why it ended.
    recorder->Take(3, Transaction(3));
    EXPECT_EQ(recorder->Stop(), ENOENT);
    EXPECT_EQ(recorder->Progress().recorded, 0U);
    EXPECT_EQ(told, 1);
}

TEST_F(TrafficRecording, ADiskThatFillsUpLeavesTheFileEndingWithItsLastWholeTransaction) {
    // The file may grow to the header and two and a half transactions (a full disk, for this
    // process alone); the third is written in part and taken back.
    const std::string path = Path("traffic.pcap");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kPcapHeader + 5 * kPcapTransaction / 2,
                           kPcapHeader + 5 * kPcapTransaction / 2};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int error = 0;
        std::atomic<int> failed = 0;
        auto recorder = TrafficRecorder::Start(
            {path, CaptureFormat::Pcap}, error,
            [&](const RecordingProgress& progress) { failed = progress.error; });
        if (!recorder)
            ::_exit(10);
        for (int n = 1; n <= 5; ++n)
            recorder->Take(n, Transaction(n));
        const int stopped = recorder->Stop();
        const RecordingProgress progress = recorder->Progress();
        ::_exit(stopped == EFBIG && failed == EFBIG && progress.recorded == 2 && progress.lost == 3
                    ? 0
                    : 20);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the recorder's account of the full disk";
    const std::string bytes = test::ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), kPcapHeader + 2 * kPcapTransaction);
    const test::PcapFile file = test::ReadPcap(bytes);
    EXPECT_FALSE(file.cutShort);
    ASSERT_EQ(file.packets.size(), 4U);
    EXPECT_EQ(file.packets[2].payload, Transaction(2).request);
}

TEST_F(TrafficRecording, AReaderThatStopsEndsTheRecordingAndNotTheProgram) {
    struct Reader {
        CaptureFormat format;
        std::vector<std::string> command; // the FIFO's path follows
        bool needsTshark;
    };
    const Reader readers[] = {
        {CaptureFormat::Pcap, {"tshark", "-c", "4", "-r"}, true}, // a live view of four packets
        {CaptureFormat::JsonLines, {"head", "-c", "1000"}, false},
    };
    const bool haveTshark = std::system("command -v tshark >/dev/null 2>&1") == 0;
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.command.front());
        if (reader.needsTshark && !haveTshark) {
            ADD_FAILURE() << "tshark is not installed (Debian package tshark)";
            continue;
        }
        const std::string fifo = Path(reader.command.front() + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> command = reader.command;
        command.push_back(fifo);
        const test::FifoReader running(command);
        const int status = InChild([&] {
            std::atomic<int> failed = 0;
            auto recorder = StartOnFifo({fifo, reader.format},
                                        [&](const RecordingProgress& p) { failed = p.error; });
            if (!recorder)
                return 10;
            // One transaction at a time, as the bus makes them, until the reader has gone.
            for (int n = 1; failed == 0 && n < 30'000; ++n) {
                recorder->Take(std::uint64_t(n), Transaction(n));
                std::this_thread::sleep_for(1ms);
            }
            const int stopped = recorder->Stop();
            const RecordingProgress progress = recorder->Progress();
            if (failed != EPIPE || stopped != EPIPE)
                return 20;
            return progress.recorded >= 2 && !progress.running ? 0 : 30;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Described(status);
    }
}

TEST_F(TrafficRecording, AReaderThatStallsHoldsUpNeitherTheBusNorTheStop) {
    const std::string fifo = Path("stalled.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // It opens the FIFO and never reads.
    const test::FifoReader stalled(test::FifoReader::Stalling(fifo));
    const int status = InChild([&] {
        auto recorder = StartOnFifo({fifo, CaptureFormat::Pcap});
        if (!recorder)
            return 10;
        // Far more than the pipe holds; each is taken at once.
        constexpr int kTaken = 3000;
        for (int n = 1; n <= kTaken; ++n)
            recorder->Take(std::uint64_t(n), Transaction(n));
        for (int k = 0; k < 1000 && !recorder->Progress().stalled; ++k)
            std::this_thread::sleep_for(10ms);
        RecordingProgress progress = recorder->Progress();
        // The status tells that the rest waits for the reader.
        if (!progress.stalled || progress.waiting == 0 ||
            progress.recorded + progress.waiting != std::uint64_t(kTaken))
            return 20;
        if (recorder->Stop() != 0)
            return 30;
        progress = recorder->Progress();
        return progress.lost > 0 && progress.recorded + progress.lost == std::uint64_t(kTaken) &&
                       !progress.running && !progress.stalled
                   ? 0
                   : 40;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Described(status);
}

TEST_F(TrafficRecording, NumbersTheTransactionsAsTheMonitorDoes) {
    TrafficTap tap;
    auto ring = std::make_shared<TrafficRing>();
    tap.Attach(ring);
    for (int n = 1; n <= 5; ++n)
        tap.Record(Transaction(n));
    int error = 0;
    auto recorder =
        TrafficRecorder::Start({Path("traffic.jsonl"), CaptureFormat::JsonLines}, error);
    ASSERT_TRUE(recorder) << error;
    tap.Attach(recorder);
    for (int n = 6; n <= 7; ++n)
        tap.Record(Transaction(n));
    ASSERT_EQ(recorder->Stop(), 0);
    std::ifstream file(Path("traffic.jsonl"));
    std::string line;
    std::uint64_t sequence = ring->Held().end - 2;
    for (; std::getline(file, line); ++sequence) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind("{\"sequence\":" + std::to_string(sequence) + ",", 0), 0U);
        EXPECT_EQ(ring->Get(sequence)->record.request, Transaction(int(sequence)).request);
    }
    EXPECT_EQ(sequence, ring->Held().end);
}

TEST(TrafficRecorder, NumbersStandBeforeTheSuffix) {
    EXPECT_EQ(TrafficRecorder::NumberedPath("/a.b/traffic.pcap", 1), "/a.b/traffic.pcap");
    EXPECT_EQ(TrafficRecorder::NumberedPath("/a.b/traffic.pcap", 2), "/a.b/traffic-002.pcap");
    EXPECT_EQ(TrafficRecorder::NumberedPath("/a.b/traffic", 12), "/a.b/traffic-012");
    EXPECT_EQ(TrafficRecorder::NumberedPath("/a/.hidden", 3), "/a/.hidden-003");
}

} // namespace
} // namespace koravin

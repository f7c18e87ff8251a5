// The serial port against real pseudo-terminals: what the other end of the line sees, exclusive
// use, failures and their texts, UUCP lock files.
#include "link/line_settings.h"
#include "link/serial_port.h"
#include "pty_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace koravin {
namespace {

using test::Eventually;
using test::PortsFolder;
using test::PtyPair;

// The tests link this COM number to the pty's slave, so each Open with it reaches the
// pseudo-terminal.
constexpr int kCom = 3;

// Runs the operation and returns the error code it raised, or -1 when it raised nothing.
template <typename Operation> long long RaisedCode(Operation operation) {
    // Returning long long keeps -1 apart from every 32-bit code, 0xFFFFFFFF included. So "nothing
    // raised" can be compared against any expected code.
    try {
        operation();
    } catch (const SerialError& error) {
        return error.m_errorCode;
    }
    return -1;
}

// This builds an error straight from a code, so the text for a code can be checked without making
// the port fail.
std::string TextOf(std::uint32_t code) {
    return SerialError(code).GetErrorText();
}

// A pty wired up as COM3.
class SerialPortTest : public ::testing::Test {
protected:
    // Every test built on this fixture starts with COM3 in the ports folder pointing at the pty's
    // slave path.
    SerialPortTest() { m_ports.Link("COM3", m_pty.SlavePath()); }

    // Puts the line into a state opposite to what the port will ask for, so that a setting the
    // port fails to write shows.
    void PresetLine(speed_t speed, tcflag_t setBits, tcflag_t clearBits) {
        // The current settings are read first, so only the named bits, the flow-control and
        // line-discipline flags and the speed are changed.
        termios settings{};
        ASSERT_EQ(::tcgetattr(m_pty.Slave(), &settings), 0);
        // clearBits go first and setBits after. For example, clearing CSIZE and then setting CS7
        // leaves a 7-bit character size that the port must replace with CS8.
        settings.c_cflag = (settings.c_cflag & ~clearBits) | setBits;
        // Software flow control, canonical mode and echo are switched on here. The checks after
        // Open only pass if the port really switches them off.
        settings.c_iflag |= IXON | IXOFF | IXANY;
        settings.c_lflag |= ICANON | ECHO;
        ::cfsetspeed(&settings, speed);
        // TCSANOW applies the preset at once, before the port opens the slave.
        ASSERT_EQ(::tcsetattr(m_pty.Slave(), TCSANOW, &settings), 0);
    }

    PortsFolder m_ports;
    PtyPair m_pty;
    SerialPort m_port;
};

// There is one row per line setting. The port's codes are given together with the termios speed
// and bits the master side should then report.
struct LineCase {
    std::uint32_t baudRate;
    int parity;
    int stopBits;
    speed_t speed;
    // For example, OneAndHalf expects CSTOPB, Mark expects PARODD | CMSPAR, Space expects only
    // CMSPAR, and Even expects 0.
    tcflag_t expectedBits; // of CSTOPB | PARODD | CMSPAR; a pty drops PARENB, so it is not seen
};

std::ostream& operator<<(std::ostream& out, const LineCase& line) {
    return out << line.baudRate << " baud, parity " << line.parity << ", stop bits "
               << line.stopBits;
}

class LineSettingsTest : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, TheOtherEndSeesTheRequestedLine) {
    const LineCase& line = GetParam();
    // The preset is the opposite of every expected bit: B1200, all three parity and stop bits,
    // RTS/CTS, CS7, and CLOCAL cleared. Any setting the port does not write stays visibly wrong.
    PresetLine(B1200, CSTOPB | PARODD | CMSPAR | CRTSCTS | CS7, CSIZE | CLOCAL);
    m_port.Open(kCom, line.baudRate, line.parity, line.stopBits);
    ASSERT_TRUE(m_port.IsOpen());

    // The settings are read from the master, so they show what the far end of the line sees rather
    // than what the port asked for.
    const termios seen = m_pty.MasterSettings();
    EXPECT_EQ(cfgetospeed(&seen), line.speed);
    EXPECT_EQ(seen.c_cflag & (CSTOPB | PARODD | CMSPAR), line.expectedBits);
    EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(seen.c_cflag & CRTSCTS, 0U) << "hardware flow control stays on";
    // Both CLOCAL and CREAD must be set, meaning modem lines are ignored and the receiver is on.
    EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | IXANY), 0U) << "software flow control stays on";
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO), 0U) << "not raw";
}

// The rows run from 50 to 4000000 baud and cover every parity and stop-bit code.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSettingsTest,
    ::testing::Values(
        LineCase{9600, ParityCode::Even, StopBitsCode::One, B9600, 0},
        LineCase{19200, ParityCode::Odd, StopBitsCode::Two, B19200, CSTOPB | PARODD},
        LineCase{115200, ParityCode::None, StopBitsCode::One, B115200, 0},
        LineCase{4800, ParityCode::Even, StopBitsCode::OneAndHalf, B4800, CSTOPB},
        LineCase{230400, ParityCode::Mark, StopBitsCode::One, B230400, PARODD | CMSPAR},
        LineCase{460800, ParityCode::Space, StopBitsCode::Two, B460800, CSTOPB | CMSPAR},
        LineCase{57600, ParityCode::Odd, StopBitsCode::One, B57600, PARODD},
        LineCase{50, ParityCode::None, StopBitsCode::Two, B50, CSTOPB},
        LineCase{4000000, ParityCode::Even, StopBitsCode::One, B4000000, 0}));

// The preset stands for what the driver reports before Open. The row with 0 checks that the port
// does not add bits of its own either.
struct UnknownCodesCase {
    tcflag_t presetBits; // what the driver reports before the port is opened
};

std::ostream& operator<<(std::ostream& out, const UnknownCodesCase& preset) {
    return out << "preset c_cflag bits " << std::oct << preset.presetBits << std::dec;
}

class UnknownCodesTest : public SerialPortTest,
                         public ::testing::WithParamInterface<UnknownCodesCase> {};

TEST_P(UnknownCodesTest, KeepTheReportedSettingAndApplyTheRest) {
    const tcflag_t preset = GetParam().presetBits;
    // The three parity and stop bits are cleared before the preset is set, so each row starts from
    // exactly its own preset bits.
    PresetLine(B9600, preset, CSTOPB | PARODD | CMSPAR);
    // Parity 7 and stop bits 9 are passed as codes the port is expected not to map.
    m_port.Open(kCom, 19200, 7, 9);

    const termios seen = m_pty.MasterSettings();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B19200));
    // The unmapped codes must leave the preset bits as they were, while the speed and raw mode
    // above are still applied.
    EXPECT_EQ(seen.c_cflag & (CSTOPB | PARODD | CMSPAR), preset);
    EXPECT_EQ(seen.c_lflag & ICANON, 0U);
}

INSTANTIATE_TEST_SUITE_P(Presets, UnknownCodesTest,
                         ::testing::Values(UnknownCodesCase{CSTOPB | PARODD}, UnknownCodesCase{0},
                                           UnknownCodesCase{PARODD | CMSPAR}));

// A pty refuses a tcsetattr that changes nothing it keeps (parity only, or nothing at all).
TEST_F(SerialPortTest, ReopensWithEveryParityAfterEveryOther) {
    // All 25 ordered pairs are run, each parity followed by each one, including the same parity
    // twice.
    const int parities[] = {ParityCode::Even, ParityCode::None, ParityCode::Odd, ParityCode::Mark,
                            ParityCode::Space};
    for (int first : parities)
        for (int second : parities) {
            SCOPED_TRACE(testing::Message() << "parity " << first << " then " << second);
            m_port.Open(kCom, 9600, first, StopBitsCode::One);
            m_port.Close();
            // The second Open, after a Close, must raise nothing, even when its settings differ
            // from the first only in parity or not at all.
            EXPECT_EQ(RaisedCode([&] { m_port.Open(kCom, 9600, second, StopBitsCode::One); }), -1);
            EXPECT_TRUE(m_port.IsOpen());
            m_port.Close();
        }
}

TEST_F(SerialPortTest, IsHeldExclusivelyUntilClosed) {
    EXPECT_FALSE(m_port.IsOpen());
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);

    // A second SerialPort on the same COM number stands in for another user of the line.
    SerialPort other;
    EXPECT_EQ(RaisedCode([&] { other.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One); }),
              EBUSY);
    EXPECT_EQ(TextOf(EBUSY), "Device or resource busy\n");
    EXPECT_FALSE(other.IsOpen());
    // CanOpen checks the device path, so it must also report the line as taken.
    EXPECT_FALSE(SerialPort::CanOpen(m_pty.SlavePath()));

    m_port.Close();
    // A second Close on an already closed port must not raise and leaves it closed.
    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_TRUE(SerialPort::CanOpen(m_pty.SlavePath()));
    // Once the first port closes, the other port's Open succeeds.
    other.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_TRUE(other.IsOpen());
}

TEST_F(SerialPortTest, OpeningAgainReleasesWhatThePortHeld) {
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    // Opening an open port again must release the first descriptor and its lock before it takes
    // the line anew.
    m_port.Open(kCom, 19200, ParityCode::Odd, StopBitsCode::One);
    const termios seen = m_pty.MasterSettings();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B19200));
    m_port.Close();
    // If the first open were still held, CanOpen would report the line as busy even after Close.
    EXPECT_TRUE(SerialPort::CanOpen(m_pty.SlavePath())) << "the first open is still held";
}

TEST_F(SerialPortTest, OpenFailuresLeaveThePortClosed) {
    // COM4 links to a name that does not exist in the folder. COM5, COM0 and COM255 have no link
    // at all, and every case must end with ENOENT.
    m_ports.Link("COM4", m_ports.Path() / "unplugged");
    for (int number : {4, 5, 0, 255}) {
        SCOPED_TRACE(number);
        // The stop-bits argument 0 is passed in every case, since the failure happens before any
        // line setting is used.
        EXPECT_EQ(RaisedCode([&] { m_port.Open(number, 9600, ParityCode::Even, 0); }), ENOENT);
        EXPECT_FALSE(m_port.IsOpen());
    }
    EXPECT_EQ(TextOf(ENOENT), "No such file or directory\n");
}

struct SettingsFailureCase {
    // A non-empty target replaces the COM3 link. For example, "/dev/null" is a device that opens
    // but has no terminal settings, which gives ENOTTY.
    const char* target; // empty: the pty
    std::uint32_t baudRate;
    int expectedError;
};

std::ostream& operator<<(std::ostream& out, const SettingsFailureCase& failure) {
    return out << (*failure.target ? failure.target : "pty") << " at " << failure.baudRate
               << " baud";
}

class SettingsFailureTest : public SerialPortTest,
                            public ::testing::WithParamInterface<SettingsFailureCase> {};

TEST_P(SettingsFailureTest, KeepsThePortHeldUntilClosed) {
    const SettingsFailureCase& failure = GetParam();
    // An empty target keeps the fixture's pty link.
    if (*failure.target) {
        std::filesystem::remove(m_ports.Path() / "COM3");
        m_ports.Link("COM3", failure.target);
    }
    // The failure comes from applying the settings after the device was opened.
    EXPECT_EQ(RaisedCode([&] { m_port.Open(kCom, failure.baudRate, ParityCode::Even, 0); }),
              failure.expectedError);
    // After such a failure the port still counts as open and keeps holding the device until Close.
    EXPECT_TRUE(m_port.IsOpen());

    SerialPort other;
    // The device is still held, so a second port must get EBUSY.
    EXPECT_EQ(RaisedCode([&] { other.Open(kCom, 9600, ParityCode::Even, 0); }), EBUSY);

    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
    // After Close, a second Open of the pty succeeds. For /dev/null it fails again with the same
    // error as the first.
    EXPECT_EQ(RaisedCode([&] { other.Open(kCom, 9600, ParityCode::Even, 0); }),
              *failure.target ? failure.expectedError : -1);
}

// There are three rates the pty refuses (12345, 0 and 7000000) and one target without terminal
// settings.
INSTANTIATE_TEST_SUITE_P(Failures, SettingsFailureTest,
                         ::testing::Values(SettingsFailureCase{"", 12345, EINVAL},
                                           SettingsFailureCase{"", 0, EINVAL},
                                           SettingsFailureCase{"", 7000000, EINVAL},
                                           SettingsFailureCase{"/dev/null", 9600, ENOTTY}));

TEST_F(SerialPortTest, RefusesAnUnsupportedRateWithTheSystemText) {
    // The master's speed is recorded before Open so the check afterwards can tell whether a
    // refused rate was replaced by another one.
    const speed_t before = [&] {
        const termios seen = m_pty.MasterSettings();
        return cfgetospeed(&seen);
    }();
    try {
        m_port.Open(kCom, 14400, ParityCode::Even, StopBitsCode::One);
        // FAIL() only runs if Open returned normally.
        FAIL() << "14400 baud was accepted";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.GetErrorText(), "Invalid argument\n");
    }
    const termios seen = m_pty.MasterSettings();
    // The refused rate must leave the line's speed as it was, not fall back to some other rate.
    EXPECT_EQ(cfgetospeed(&seen), before) << "replaced by another rate";
}

TEST_F(SerialPortTest, BytesTravelBothWaysAndStaleInputIsDiscarded) {
    m_port.Open(kCom, 19200, ParityCode::Even, StopBitsCode::One);
    // These bytes must arrive unchanged, so the line may not translate, drop or act on any of
    // them.
    const ByteFrame request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44,
                               0x09, 0x0A, 0x0D, 0x11, 0x13, 0xFF, 0x00};
    m_port.Write(request);
    EXPECT_EQ(m_pty.ReadFromMaster(request.size()), request) << "bytes changed on the way";

    // Nothing has been written to the master yet, so the input queue must be empty.
    EXPECT_EQ(m_port.GetInputQueueLength(), 0U);
    const ByteFrame reply = {0x01, 0x03, 0x08, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x7F, 0x80};
    m_pty.WriteToMaster(reply);
    // Eventually polls until the condition holds. It fails the assertion if the count never
    // reaches the reply's length.
    ASSERT_TRUE(Eventually([&] { return m_port.GetInputQueueLength() == reply.size(); }));
    ByteFrame received;
    // ReadByte is called once per byte the queue reported. Reading past the count would raise EIO,
    // as the empty-queue test shows.
    for (std::size_t k = 0; k < reply.size(); ++k)
        received.push_back(m_port.ReadByte());
    EXPECT_EQ(received, reply);
    EXPECT_EQ(m_port.GetInputQueueLength(), 0U);

    m_pty.WriteToMaster({0x55, 0x66, 0x77});
    ASSERT_TRUE(Eventually([&] { return m_port.GetInputQueueLength() == 3; }));
    // PurgeInput throws away the three unread bytes, so the queue count drops to 0.
    m_port.PurgeInput();
    EXPECT_EQ(m_port.GetInputQueueLength(), 0U);
    // Writing an empty frame must not raise.
    m_port.Write({}); // nothing to write is no failure
}

// The kernel passes received bytes on from a worker of its own; a busy PC may not have run it by
// the time the wait ends, and a reply that came in time must not count as none.
TEST_F(SerialPortTest, CountsAtOnceWhatTheOtherEndHasSent) {
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    const ByteFrame reply = {0x02, 0x03, 0x02, 0x00, 0x2A, 0x7C, 0x5B};
    // The check is repeated 200 times so that a count made before the kernel has passed the bytes
    // on would show in at least one round.
    for (int round = 0; round < 200; ++round) {
        m_pty.WriteToMaster(reply);
        // There is no wait here. The queue length has to include everything the master wrote
        // before this call.
        ASSERT_EQ(m_port.GetInputQueueLength(), reply.size()) << "in round " << round;
        // Reading the whole reply empties the queue before the next round, so the count again
        // starts from 0.
        for (std::size_t k = 0; k < reply.size(); ++k)
            m_port.ReadByte();
    }
}

TEST_F(SerialPortTest, ReadingAnEmptyQueueRaisesInsteadOfBlocking) {
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    // ReadByte on an empty queue must raise EIO at once rather than wait for a byte.
    EXPECT_EQ(RaisedCode([&] { m_port.ReadByte(); }), EIO);
}

TEST_F(SerialPortTest, EveryOperationRaisesOnceTheLineIsGone) {
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    // With the master closed, each later operation on the slave must raise EIO.
    m_pty.CloseMaster(); // the slave side is hung up, as an unplugged USB adapter's is
    EXPECT_EQ(RaisedCode([&] { m_port.Write({0x01, 0x02}); }), EIO);
    EXPECT_EQ(RaisedCode([&] { m_port.PurgeInput(); }), EIO);
    EXPECT_EQ(RaisedCode([&] { m_port.GetInputQueueLength(); }), EIO);
    EXPECT_EQ(RaisedCode([&] { m_port.ReadByte(); }), EIO);
    // Close must still work after those failures, and the port ends up closed.
    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
}

// This counts the entries in /proc/self/fd. Any descriptor the listing itself uses shows up in
// every call alike, so the test only compares counts between calls.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

// The flock locks this process holds, from the kernel's list.
int HeldFlocks() {
    // Each line of /proc/locks lists one lock together with its owner's pid.
    std::ifstream locks("/proc/locks");
    // The surrounding spaces keep, for example, pid 123 from matching a line that belongs to pid
    // 1234.
    const std::string pid = " " + std::to_string(::getpid()) + " ";
    int held = 0;
    for (std::string line; std::getline(locks, line);)
        held += line.find("FLOCK") != std::string::npos && line.find(pid) != std::string::npos;
    return held;
}

// An adapter pulled while the port is open: once the owner closes the failed port nothing of it is
// left (descriptor, flock, lock file), and the same COM number opens the adapter that comes back.
TEST_F(SerialPortTest, AVanishedLineIsReleasedAndTheSameComOpensWhatComesBack) {
    const std::size_t descriptors = OpenDescriptors();
    const int flocks = HeldFlocks();
    // A slave path such as "/dev/pts/4" becomes "pts_4", giving the lock file
    // "/var/lock/LCK..pts_4".
    std::string name = m_pty.SlavePath().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string lockFile = "/var/lock/LCK.." + name;
    // A lock file can only be expected where /var/lock is writable for this user.
    const bool lockFolder = ::access("/var/lock", W_OK) == 0;

    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    // While the port is open, it holds exactly one more flock than the process held before.
    EXPECT_EQ(HeldFlocks(), flocks + 1);
    EXPECT_EQ(::access(lockFile.c_str(), F_OK) == 0, lockFolder);
    m_pty.CloseMaster();
    EXPECT_EQ(RaisedCode([&] { m_port.Write({0x01, 0x03}); }), EIO);
    m_port.Close();
    // The count is one lower than at the start because the test closed the pty master. Everything
    // the port opened must be gone.
    EXPECT_EQ(OpenDescriptors(), descriptors - 1); // the master that went away was the test's
    EXPECT_EQ(HeldFlocks(), flocks);
    EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "lock file left behind";

    // A new pty pair stands for the adapter that comes back. COM3 is relinked to it, and the same
    // port object opens it.
    PtyPair back;
    std::filesystem::remove(m_ports.Path() / "COM3");
    m_ports.Link("COM3", back.SlavePath());
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    m_port.Write({0x01, 0x03});
    EXPECT_EQ(back.ReadFromMaster(2), (ByteFrame{0x01, 0x03}));
    m_port.Close();
}

// A default-built port that was never opened must answer every operation with EBADF, and Close
// must not raise.
TEST(SerialPortClosed, OperationsRaiseInsteadOfTouchingAStaleDescriptor) {
    SerialPort port;
    EXPECT_EQ(RaisedCode([&] { port.Write({0x01}); }), EBADF);
    EXPECT_EQ(RaisedCode([&] { port.PurgeInput(); }), EBADF);
    EXPECT_EQ(RaisedCode([&] { port.GetInputQueueLength(); }), EBADF);
    EXPECT_EQ(RaisedCode([&] { port.ReadByte(); }), EBADF);
    port.Close();
}

struct MessageCase {
    std::uint32_t code;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const MessageCase& message) {
    return out << "code " << message.code;
}

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, IsTheSystemTextWithALineBreak) {
    const MessageCase& message = GetParam();
    // The error is built from the row's code alone, without any port.
    const SerialError error(message.code);
    EXPECT_EQ(error.GetErrorText(), message.text);

    char buffer[64];
    // The buffer is filled with 'x' first, so a missing terminator or a text that was never
    // written shows up in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    // 99 is a marker value: GetErrorMessage must overwrite it with 0.
    unsigned helpContext = 99;
    // GetErrorMessage reports success only where the code has a text. Codes 4000 and 0xFFFFFFFF
    // give an empty text and false.
    EXPECT_EQ(error.GetErrorMessage(buffer, sizeof buffer, &helpContext), *message.text != '\0');
    EXPECT_STREQ(buffer, message.text);
    EXPECT_EQ(helpContext, 0U);
}

// Each row pairs a code with its system text and a trailing newline. Codes without a text expect
// the empty string.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorMessageTest,
                         ::testing::Values(MessageCase{ENOENT, "No such file or directory\n"},
                                           MessageCase{EACCES, "Permission denied\n"},
                                           MessageCase{EIO, "Input/output error\n"},
                                           MessageCase{4000, ""}, MessageCase{0xFFFFFFFFU, ""}));

TEST(ErrorMessage, IsCutToTheBuffer) {
    // Five bytes hold four characters and the terminator, so the text is cut after "No s".
    char buffer[5];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(SerialError(ENOENT).GetErrorMessage(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "No s");
}

// ---- UUCP lock files ----

std::string ReadFile(const std::string& path) {
    // The file is read in binary mode so that the lock contents, including the four raw pid bytes,
    // come back exactly as written.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The child ends at once and is reaped, so the returned pid names a process that has ended.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing the buffers it inherited from
    // the test process.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The pid is right-aligned in ten characters and followed by a newline. For example, pid 1234
// gives six spaces, "1234" and "\n", 11 bytes, which fits in text[16].
std::string HdbLock(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

class LockFileTest : public SerialPortTest {
protected:
    // Without a writable /var/lock no lock file can be placed or taken, so the whole test is
    // skipped.
    void SetUp() override {
        if (::access("/var/lock", W_OK) != 0)
            GTEST_SKIP() << "/var/lock is not writable here";
        std::string name = m_pty.SlavePath().substr(5); // below /dev/
        std::replace(name.begin(), name.end(), '/', '_');
        m_lockPath = "/var/lock/LCK.." + name;
    }
    // unlink removes a lock a failed test left behind. It does nothing if the file is already
    // gone.
    void TearDown() override { ::unlink(m_lockPath.c_str()); }

    void PlaceLock(const std::string& content) const {
        // The content is written exactly as given, with no newline added, so the empty case leaves
        // a zero-length file.
        std::ofstream(m_lockPath, std::ios::binary) << content;
    }

    std::string m_lockPath;
};

TEST_F(LockFileTest, IsTakenWhileOpenAndRemovedOnClose) {
    m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(ReadFile(m_lockPath), HdbLock(::getpid()));
    m_port.Close();
    EXPECT_NE(::access(m_lockPath.c_str(), F_OK), 0) << "lock file left behind";
}

TEST_F(LockFileTest, LiveOwnerMakesThePortBusyAndAStaleOneIsTakenOver) {
    // The parent process is alive for the whole test, so its pid serves as a live owner.
    const pid_t live = ::getppid();
    const pid_t dead = DeadProcess();
    // The pid is stored as four raw bytes in host byte order, forming a binary lock file.
    const auto binary = [](pid_t pid) {
        const std::int32_t value = pid;
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // In this format the pid is on the first line and other lines follow it.
    const auto qtStyle = [](pid_t pid) { return std::to_string(pid) + "\nsometool\nhost\n"; };
    struct Case {
        std::string content;
        bool busy;
    };
    // Each owner format is given once with the live pid, which must make the port busy, and once
    // with the ended pid, which must count as stale. Unreadable and empty files must also count as
    // stale.
    const Case cases[] = {
        {HdbLock(live), true},  {qtStyle(live), true}, {binary(live), true}, {HdbLock(dead), false},
        {qtStyle(dead), false}, {binary(dead), false}, {"garbage\n", false}, {"", false}};
    for (const Case& lock : cases) {
        SCOPED_TRACE(testing::Message() << "lock file '" << lock.content << "'");
        PlaceLock(lock.content);
        // CanOpen must reach the same verdict from the lock file as Open does.
        EXPECT_EQ(SerialPort::CanOpen(m_pty.SlavePath()), !lock.busy);
        const long long raised =
            RaisedCode([&] { m_port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One); });
        if (lock.busy) {
            EXPECT_EQ(raised, EBUSY);
            EXPECT_FALSE(m_port.IsOpen());
            // A busy port must leave the other owner's lock file exactly as it was.
            EXPECT_EQ(ReadFile(m_lockPath), lock.content) << "another's lock was touched";
        } else {
            EXPECT_EQ(raised, -1);
            // A stale lock is taken over: the file now holds this process's own pid in the ASCII
            // form.
            EXPECT_EQ(ReadFile(m_lockPath), HdbLock(::getpid()));
        }
        // The port is closed and the file is removed so that each case starts without a lock.
        m_port.Close();
        ::unlink(m_lockPath.c_str());
    }
}

// Where the lock folder cannot be used (missing, or not writable for this user), the port is still
// opened, held through flock and exclusive mode alone. A child process sees the folder replaced in
// a mount namespace of its own.
TEST_F(SerialPortTest, OpensWithoutALockFolder) {
    std::error_code error;
    // canonical resolves /var/lock through any symlink, so the mount covers the real folder.
    const std::filesystem::path lockFolder = std::filesystem::canonical("/var/lock", error);
    if (error)
        GTEST_SKIP() << "no /var/lock here";
    // There are two runs. In the first, a read-only tmpfs lies over the lock folder. In the
    // second, an empty tmpfs over its parent makes the folder disappear.
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "read-only");
        // The namespace and the mounts happen only in the child, so the test process and the
        // system keep their /var/lock.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Covering the parent hides the lock folder entirely, which is what "missing" means
            // here.
            const std::string covered =
                missing ? lockFolder.parent_path().string() : lockFolder.string();
            // Making / private and recursive keeps the tmpfs mount from spreading to other mount
            // namespaces. If any of the three steps fails, the child exits with 77.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", covered.c_str(), "tmpfs", missing ? 0 : MS_RDONLY, nullptr) != 0)
                ::_exit(77);
            // The first port must open despite the lock folder, and the second must still get
            // EBUSY through the flock and exclusive mode.
            SerialPort port;
            const long long raised =
                RaisedCode([&] { port.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One); });
            SerialPort other;
            const long long busy =
                RaisedCode([&] { other.Open(kCom, 9600, ParityCode::Even, StopBitsCode::One); });
            ::_exit(raised == -1 && port.IsOpen() && busy == EBUSY ? 0 : 1);
        }
        // The child's result reaches the test only through its exit status.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // 77 comes from the failed namespace setup above, so it skips the test instead of counting
        // as a failure.
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no mount namespace for this user";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not opened, or not held exclusively";
    }
}

} // namespace
} // namespace koravin

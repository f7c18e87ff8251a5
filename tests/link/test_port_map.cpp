// The COM number map: a ports folder, the user's configuration folder, the default families, and
// the list of ports that can be opened now.
#include "link/line_settings.h"
#include "link/port_map.h"
#include "link/port_provider.h"
#include "pty_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace koravin {
namespace {

using test::PortsFolder;
using test::PtyPair;
using test::ScopedEnvironment;
using test::TemporaryFolder;

// One expected mapping of a COM number; std::nullopt means the number must map to no device path
// at all.
struct MapCase {
    int number;
    std::optional<std::string> device; // a leading '~' stands for the folder under test
};

// Lets gtest name each parameter as "COM<n>" in test names and failure messages.
std::ostream& operator<<(std::ostream& out, const MapCase& map) {
    return out << "COM" << map.number;
}

// Resolves the '~' form by joining the rest onto the folder under test; for example, "~COM9" with
// the folder /tmp/f gives "/tmp/f/COM9", the path of the link itself and not its missing target.
std::optional<std::string> Expected(const MapCase& map, const std::filesystem::path& folder) {
    if (map.device && map.device->starts_with('~'))
        return (folder / map.device->substr(1)).string();
    return map.device;
}

// Entries of every kind a ports folder may hold.
void FillFolder(const TemporaryFolder& folder, const std::filesystem::path& under = {}) {
    // Every entry is made under `under` inside the folder, so the same set serves both as a ports
    // folder (empty `under`) and as the ports folder of a configuration folder; the names differ
    // in letter case on purpose.
    folder.Link(under / "COM3", "/dev/null");
    folder.Link(under / "com7", "/dev/zero");
    folder.Link(under / "Com12", "/dev/full");
    folder.Link(under / "COM10", "/dev/null");
    folder.Link(under / "com10", "/dev/zero"); // same number in another case: COM10 comes first
    folder.Link(under / "COM200", "/dev/zero");
    folder.Link(under / "COM9", folder.Path() / "unplugged"); // dangling: still COM9
    // A plain file is no device: with a ports folder COM5 and COM6, the link to it, map to
    // nothing.
    std::ofstream(folder.Path() / under / "COM5") << "a plain file";
    folder.Link(under / "COM6", folder.Path() / under / "COM5"); // a link to a plain file
    // A directory named COM8 is no device entry either and maps to nothing.
    std::filesystem::create_directory(folder.Path() / under / "COM8");
    // Names the map must skip: a leading zero, numbers 0 and 255 outside the accepted range,
    // letters after the digits, a wrong prefix, or text before it; the cases for 4, 2, 1, 0 and
    // 255 check this.
    for (const char* ignored : {"COM04", "COM0", "COM255", "COMX", "COM1x", "CON1", "xCOM2"})
        folder.Link(under / ignored, "/dev/null");
}

class PortsFolderMapTest : public ::testing::TestWithParam<MapCase> {
protected:
    // m_folder is constructed before the body runs, so FillFolder writes into a folder that
    // already exists, once for each parameter.
    PortsFolderMapTest() { FillFolder(m_folder); }
    PortsFolder m_folder;
};

TEST_P(PortsFolderMapTest, OnlyItsDeviceEntriesCount) {
    EXPECT_EQ(DevicePathOfCom(GetParam().number), Expected(GetParam(), m_folder.Path()));
}

// With a ports folder in use, a number without a device entry maps to nothing; COM33, for example,
// gets no default family here, unlike in ConfiguredMapTest.
INSTANTIATE_TEST_SUITE_P(Entries, PortsFolderMapTest,
                         ::testing::Values(MapCase{3, "/dev/null"}, MapCase{7, "/dev/zero"},
                                           MapCase{12, "/dev/full"}, MapCase{10, "/dev/null"},
                                           MapCase{200, "/dev/zero"}, MapCase{9, "~COM9"},
                                           MapCase{5, std::nullopt}, MapCase{6, std::nullopt},
                                           MapCase{8, std::nullopt}, MapCase{4, std::nullopt},
                                           MapCase{2, std::nullopt}, MapCase{1, std::nullopt},
                                           MapCase{33, std::nullopt}, MapCase{0, std::nullopt},
                                           MapCase{255, std::nullopt}));

// Without a ports folder: the configuration folder's entries, then the default families.
class ConfiguredMapTest : public ::testing::TestWithParam<MapCase> {
protected:
    // The same entries are placed under <config>/koravin/ports, where the lookup lands once no
    // ports folder is set.
    ConfiguredMapTest() { FillFolder(m_config, "koravin/ports"); }
    TemporaryFolder m_config;
    // These members must stay declared after m_config: members are built in declaration order, and
    // m_configHome reads m_config.Path().
    ScopedEnvironment m_noPortsFolder{"KORAVIN_PORTS", std::nullopt};
    ScopedEnvironment m_configHome{"XDG_CONFIG_HOME", m_config.Path().string()};
};

TEST_P(ConfiguredMapTest, EntriesComeBeforeTheDefaultFamilies) {
    EXPECT_EQ(DevicePathOfCom(GetParam().number),
              Expected(GetParam(), m_config.Path() / "koravin/ports"));
}

// Numbers without an entry fall to four families of 32 each: COM1 to COM32 give ttyS0 to ttyS31,
// COM33 to COM64 give ttyUSB0 to ttyUSB31, COM65 to COM96 give ttyACM, and COM97 to COM128 give
// ttyAMA; COM129 and above, 0 and -1 get nothing.
INSTANTIATE_TEST_SUITE_P(
    Families, ConfiguredMapTest,
    ::testing::Values(MapCase{3, "/dev/null"}, MapCase{12, "/dev/full"}, MapCase{9, "~COM9"},
                      MapCase{200, "/dev/zero"}, MapCase{1, "/dev/ttyS0"},
                      // A file that holds no URL claims its number: opening it says what is wrong.
                      MapCase{5, std::nullopt}, MapCase{6, std::nullopt},
                      MapCase{32, "/dev/ttyS31"}, MapCase{33, "/dev/ttyUSB0"},
                      MapCase{64, "/dev/ttyUSB31"}, MapCase{65, "/dev/ttyACM0"},
                      MapCase{96, "/dev/ttyACM31"}, MapCase{97, "/dev/ttyAMA0"},
                      MapCase{128, "/dev/ttyAMA31"}, MapCase{129, std::nullopt},
                      MapCase{254, std::nullopt}, MapCase{0, std::nullopt},
                      MapCase{-1, std::nullopt}));

// An unset, empty or relative XDG_CONFIG_HOME falls back to $HOME/.config, where COM1 is linked to
// /dev/null.
TEST(PortMap, WhereTheConfigurationFolderIs) {
    TemporaryFolder home;
    home.Link(".config/koravin/ports/COM1", "/dev/null");
    const ScopedEnvironment homeVariable("HOME", home.Path().string());
    const ScopedEnvironment noPortsFolder("KORAVIN_PORTS", std::nullopt);
    for (const std::optional<std::string>& configHome :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/config")}) {
        SCOPED_TRACE(configHome.value_or("(unset)"));
        const ScopedEnvironment configVariable("XDG_CONFIG_HOME", configHome);
        EXPECT_EQ(DevicePathOfCom(1), "/dev/null");
    }
    // An absolute XDG_CONFIG_HOME is used even when it holds no ports folder, so COM1 falls
    // through to the default /dev/ttyS0.
    const ScopedEnvironment elsewhere("XDG_CONFIG_HOME", (home.Path() / "elsewhere").string());
    EXPECT_EQ(DevicePathOfCom(1), "/dev/ttyS0");
}

// KORAVIN_PORTS naming a plain file, a missing path or an empty string is treated as unset: COM2
// comes from the configuration folder and COM34 from the defaults (34 - 33 = 1, so ttyUSB1).
TEST(PortMap, APortsVariableThatIsNoFolderIsIgnored) {
    TemporaryFolder config;
    config.Link("koravin/ports/COM2", "/dev/null");
    std::ofstream(config.Path() / "not-a-folder") << "x";
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", config.Path().string());
    for (const std::string& ports : {(config.Path() / "not-a-folder").string(),
                                     (config.Path() / "missing").string(), std::string()}) {
        SCOPED_TRACE(ports);
        const ScopedEnvironment portsVariable("KORAVIN_PORTS", ports);
        EXPECT_EQ(DevicePathOfCom(2), "/dev/null");
        EXPECT_EQ(DevicePathOfCom(34), "/dev/ttyUSB1");
    }
}

// Of the five entries only the two free terminals are listed: /dev/null is no terminal, COM11
// points nowhere, and COM14 is held open by this test.
TEST(PortList, HoldsTheFreeTerminalsInOrderAndLeavesBusyOnesAlone) {
    PortsFolder folder;
    PtyPair free5, free2, held;
    folder.Link("COM5", free5.SlavePath());
    folder.Link("com2", free2.SlavePath());
    folder.Link("COM14", held.SlavePath());
    folder.Link("COM9", "/dev/null"); // a device, but no terminal
    folder.Link("COM11", folder.Path() / "unplugged");

    // The settings are read after the open, so the comparison below shows whether the listing
    // touched the line.
    SerialPort holder;
    holder.Open(14, 19200, ParityCode::Odd, StopBitsCode::Two);
    termios before{};
    ASSERT_EQ(::tcgetattr(held.Master(), &before), 0);

    // The list is in COM-number order: com2 comes before COM5.
    const std::vector<PortInfo> ports = ListOpenablePorts();
    ASSERT_EQ(ports.size(), 2U);
    EXPECT_EQ(ports[0].number, 2);
    EXPECT_EQ(ports[0].device, free2.SlavePath());
    EXPECT_EQ(ports[1].number, 5);
    EXPECT_EQ(ports[1].device, free5.SlavePath());

    // The port in use keeps its settings and stays exclusively held.
    termios after{};
    ASSERT_EQ(::tcgetattr(held.Master(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    SerialPort other;
    // A second open of the held port must fail, so the listing must not have released or taken
    // over the hold.
    EXPECT_THROW(other.Open(14, 9600, ParityCode::Even, StopBitsCode::One), SerialError);
    // The holder still writes through after the listing, and the byte arrives on the master side.
    holder.Write({0x42});
    EXPECT_EQ(held.ReadFromMaster(1), ByteFrame{0x42});
}

// ---- entries that name a port on the network ----

class UrlEntries : public ::testing::Test {
protected:
    // Writes a plain file into the ports folder; its content is read as a port URL entry.
    void Write(const char* name, const std::string& content) {
        std::ofstream(m_folder.Path() / name) << content;
    }
    PortsFolder m_folder;
};

TEST_F(UrlEntries, AFileHoldingAUrlIsThatPortAndAnyOtherFileABadEntry) {
    // The trailing newline of COM10, the blanks and CRLF around com11's URL, and COM15's
    // byte-order mark and comment line are all dropped; COM14 is read through its link; COM12 (two
    // lines) and COM13 (empty) are bad entries.
    Write("COM10", "rfc2217://plant-gw:4001\n");
    Write("com11", "  tcp://[::1]:502?latency=20 \r\n");
    Write("COM12", "rfc2217://plant-gw\nsecond line");
    Write("COM13", "");
    Write("url-file", "tcp://127.0.0.1:5020");
    m_folder.Link("COM14", m_folder.Path() / "url-file");
    Write("COM15", "\xEF\xBB\xBF# hall 2\r\ntcp://gw:502\r\n");

    // Gives "(none)" both for a number without an entry and for a bad entry, so only URL entries
    // yield a name.
    const auto nameOf = [](int number) {
        const auto target = TargetOfCom(number);
        return target && std::holds_alternative<PortName>(*target)
                   ? ToString(std::get<PortName>(*target))
                   : std::string("(none)");
    };
    EXPECT_EQ(nameOf(10), "rfc2217://plant-gw:4001");
    EXPECT_EQ(nameOf(11), "tcp://[::1]:502?latency=20");
    EXPECT_EQ(nameOf(14), "tcp://127.0.0.1:5020");
    EXPECT_EQ(nameOf(15), "tcp://gw:502");
    // A URL entry has no device path, so code that only wants device paths skips it.
    for (const int number : {10, 11, 14})
        EXPECT_FALSE(DevicePathOfCom(number)) << number;

    // A bad entry keeps the file's path, the text that failed (here the first line alone) and a
    // reason that names the missing TCP port.
    const auto bad = TargetOfCom(12);
    ASSERT_TRUE(bad && std::holds_alternative<BadPortEntry>(*bad));
    EXPECT_EQ(std::get<BadPortEntry>(*bad).path, (m_folder.Path() / "COM12").string());
    EXPECT_EQ(std::get<BadPortEntry>(*bad).content, "rfc2217://plant-gw");
    EXPECT_NE(std::get<BadPortEntry>(*bad).problem.find("port is missing"), std::string::npos);
    const auto empty = TargetOfCom(13);
    ASSERT_TRUE(empty && std::holds_alternative<BadPortEntry>(*empty));
}

// Whether a server can be reached shows when the port is opened: the list asks no one.
TEST_F(UrlEntries, TheListShowsPortsOnTheNetworkByTheirUrlAndLeavesBadEntriesOut) {
    // COM12 holds no URL and is left out; COM2, a free terminal, still comes first by number.
    PtyPair free;
    m_folder.Link("COM2", free.SlavePath());
    Write("COM10", "rfc2217://plant-gw:4001");
    Write("COM11", "tcp://127.0.0.1:1?latency=5");
    Write("COM12", "not a port");
    const std::vector<PortInfo> ports = ListOpenablePorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].device, free.SlavePath());
    EXPECT_EQ(ports[1].number, 10);
    EXPECT_EQ(ports[1].device, "rfc2217://plant-gw:4001");
    EXPECT_EQ(ports[2].number, 11);
    EXPECT_EQ(ports[2].device, "tcp://127.0.0.1:1?latency=5");
}

TEST_F(UrlEntries, OpeningABadEntryNamesItAndWhatItHolds) {
    // A single slash after the scheme makes this a bad entry.
    Write("COM12", "rfc2217:/plant-gw:4001");
    const std::unique_ptr<SerialPort> port = CreatePort();
    try {
        port->Open(12, 9600, ParityCode::Even, StopBitsCode::One);
        FAIL() << "a bad entry opened";
    } catch (const SerialError& failure) {
        // Both the error code (EINVAL) and the structured failure carry the fault: the entry's
        // file path and its text, so the error text can show the user what the file holds.
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EINVAL));
        EXPECT_EQ(failure.Failure().problem, PortProblem::BadEntry);
        EXPECT_EQ(failure.Failure().port, (m_folder.Path() / "COM12").string());
        EXPECT_EQ(failure.Failure().text, "rfc2217:/plant-gw:4001");
        EXPECT_FALSE(failure.PortVanished());
        const std::string text = failure.GetErrorText();
        EXPECT_NE(text.find("COM12"), std::string::npos) << text;
        EXPECT_NE(text.find("rfc2217:/plant-gw:4001"), std::string::npos) << text;
    }
    // A failed open leaves the object closed, and the same object is used below to prove it can
    // still open a device.
    EXPECT_FALSE(port->IsOpen());
    // The same port object opens a device entry afterwards.
    PtyPair pty;
    m_folder.Link("COM2", pty.SlavePath());
    port->Open(2, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_TRUE(port->IsOpen());
    // A device entry opened this way adds no extra wait.
    EXPECT_EQ(port->ExtraWait(), std::chrono::milliseconds(0));
    port->Write({0x42});
    EXPECT_EQ(pty.ReadFromMaster(1), ByteFrame{0x42});
    try {
        // A number with no entry fails with ENOENT, unlike the EINVAL of a bad entry.
        port->Open(99, 9600, ParityCode::Even, StopBitsCode::One);
        FAIL() << "a number without an entry opened";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(ENOENT));
    }
}

// For a device name OpenNumber() is 0, so the port is opened by its path; the master side shows
// the 19200 baud that was asked for.
TEST(PortsByName, ADevicePathOpensThatDeviceWhateverTheNumber) {
    PtyPair pty;
    PortName name;
    name.kind = PortKind::Device;
    name.device = pty.SlavePath();
    const std::unique_ptr<SerialPort> port = CreatePortFor(name);
    port->Open(name.OpenNumber(), 19200, ParityCode::Odd, StopBitsCode::Two);
    const termios line = pty.MasterSettings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
    port->Write({0x17});
    EXPECT_EQ(pty.ReadFromMaster(1), ByteFrame{0x17});
}

} // namespace
} // namespace koravin

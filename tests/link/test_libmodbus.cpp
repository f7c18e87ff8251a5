// libmodbus as an independent peer: its RTU slave answers this master over a pair of ptys, and
// the requests its RTU master puts on the line are the bytes this master builds.
#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "pty_fixture.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <stop_token>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace koravin {

// Lets googletest print a failing ResponseStatus as its number.
void PrintTo(ResponseStatus status, std::ostream* out) {
    *out << "ResponseStatus " << static_cast<int>(status);
}

namespace {

using test::Eventually;
using test::PortsFolder;
using test::PtyPair;

// The bus address that both the libmodbus slave and every request built here use; kCom is the COM
// number the fixture links to our pty.
constexpr int kSlave = 17;
constexpr int kCom = 1;

// Closes the connection, then frees the context, so one ModbusContext owns both the open device
// and the allocation.
struct ModbusDeleter {
    void operator()(modbus_t* context) const {
        modbus_close(context);
        modbus_free(context);
    }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusDeleter>;

// Uses 8 data bits and 1 stop bit; throws when either creating the context or connecting fails, so
// a caller never gets a null context.
ModbusContext ConnectRtu(const std::string& device, int baudRate, char parity) {
    ModbusContext context(modbus_new_rtu(device.c_str(), baudRate, parity, 8, 1));
    if (!context || modbus_connect(context.get()) != 0)
        throw std::runtime_error(std::string("libmodbus cannot open ") + device);
    return context;
}

// A null-modem cable: whatever one pty's master side receives goes out on the other's.
class PtyBridge {
public:
    // The 10 ms poll timeout bounds how long the thread takes to see a stop request; a side that
    // reads nothing is skipped, and a short write ends the bridge.
    PtyBridge(int a, int b)
        : m_thread([a, b](std::stop_token stop) {
              pollfd sides[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
              while (!stop.stop_requested()) {
                  if (::poll(sides, 2, 10) <= 0)
                      continue;
                  for (int k = 0; k < 2; ++k) {
                      if (!(sides[k].revents & POLLIN))
                          continue;
                      std::uint8_t chunk[512];
                      const ssize_t n = ::read(sides[k].fd, chunk, sizeof chunk);
                      if (n > 0 && ::write(sides[1 - k].fd, chunk, static_cast<size_t>(n)) != n)
                          return;
                  }
              }
          }) {}

private:
    std::jthread m_thread;
};

// A libmodbus RTU slave with 100 holding registers, serving on its own thread.
class LibmodbusSlave {
public:
    // Serves at 19200 baud, even parity, the same settings the fixture opens our port with, since
    // the bridge copies bytes without translating line settings.
    explicit LibmodbusSlave(const std::string& device)
        : m_context(ConnectRtu(device, 19200, 'E')), m_registers(modbus_mapping_new(0, 0, 100, 0)) {
        modbus_set_slave(m_context.get(), kSlave);
        modbus_set_indication_timeout(m_context.get(), 0, 20000); // to look at the stop request
        // Register k starts as 0x0101 * k, so register 8 reads 0x0808 and register 15 reads
        // 0x0F0F, the values the read-back test expects around the written block.
        for (int k = 0; k < 100; ++k)
            m_registers->tab_registers[k] = static_cast<std::uint16_t>(0x0101 * k);
        m_thread = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }
    // Stopping and joining first keeps Serve from touching the mapping after it is freed; the
    // context closes later, when the members are destroyed.
    ~LibmodbusSlave() {
        m_thread.request_stop();
        m_thread.join();
        modbus_mapping_free(m_registers);
    }
    LibmodbusSlave(const LibmodbusSlave&) = delete;
    LibmodbusSlave& operator=(const LibmodbusSlave&) = delete;

    // Read only while no request is under way.
    std::uint16_t Register(int address) const { return m_registers->tab_registers[address]; }

private:
    void Serve(const std::stop_token& stop) {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop.stop_requested()) {
            // A timeout or a bad frame gives no positive length, so only complete requests are
            // answered, all of them from the one shared mapping.
            const int length = modbus_receive(m_context.get(), query);
            if (length > 0)
                modbus_reply(m_context.get(), query, length, m_registers);
        }
    }

    ModbusContext m_context;
    modbus_mapping_t* m_registers;
    std::jthread m_thread;
};

// The members are built in declaration order: both ptys exist before the bridge takes their master
// sides and the slave opens its side, so the port opened here finds a slave already serving.
class LibmodbusSlaveTest : public ::testing::Test {
protected:
    LibmodbusSlaveTest() {
        m_ports.Link("COM1", m_ours.SlavePath());
        m_port.Open(kCom, 19200, ParityCode::Even, StopBitsCode::One);
    }

    // One bus transaction as the tool makes it, waiting for the reply's expected size instead
    // of a fixed time.
    ResponseStatus Transact(int function, int a, int b, const ByteFrame& data,
                            std::size_t replySize) {
        // Waiting for replySize bytes lets ReadResponse see the whole frame; after five seconds it
        // is called anyway, with a failed expectation recorded.
        ByteFrame request;
        ModbusMaster::BuildRequest(request, kSlave, function, a, b, 0, data);
        m_port.Write(request);
        EXPECT_TRUE(Eventually([&] { return m_port.GetInputQueueLength() >= replySize; }))
            << "no complete reply";
        return ModbusMaster::ReadResponse(m_port, request, m_response);
    }

    PortsFolder m_ports;
    PtyPair m_ours;
    PtyPair m_theirs;
    PtyBridge m_cable{m_ours.Master(), m_theirs.Master()};
    LibmodbusSlave m_slave{m_theirs.SlavePath()};
    SerialPort m_port;
    ByteFrame m_response;
};

TEST_F(LibmodbusSlaveTest, WrittenRegistersComeBackExactly) {
    const std::vector<std::uint16_t> values = {0x0000, 0x1234, 0xFFFF, 0x8000, 0x00FF};
    ByteFrame data;
    for (std::uint16_t value : values) {
        data.push_back(static_cast<std::uint8_t>(value >> 8));
        data.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    // Writing 5 registers from 10 is answered in 8 bytes: slave, function, address, count and two
    // CRC bytes.
    ASSERT_EQ(Transact(16, 10, 5, data, 8), ResponseStatus::Accepted);
    // The CRC bytes are taken from the reply itself, so only the echoed header is compared here.
    EXPECT_EQ(m_response, (ByteFrame{kSlave, 16, 0, 10, 0, 5, m_response[6], m_response[7]}));
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(m_slave.Register(10 + static_cast<int>(k)), values[k]) << "register " << 10 + k;

    // Reading 9 registers from 8 is answered in 5 + 18 bytes: slave, function, byte count and CRC,
    // plus two bytes per register; registers 8, 9, 15 and 16 frame the five written ones.
    ASSERT_EQ(Transact(3, 8, 9, {}, 5 + 18), ResponseStatus::Accepted);
    ASSERT_EQ(m_response.size(), 23U);
    EXPECT_EQ(m_response[2], 18);
    const std::vector<std::uint16_t> expected = {0x0808, 0x0909, 0x0000, 0x1234, 0xFFFF,
                                                 0x8000, 0x00FF, 0x0F0F, 0x1010};
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(m_response[3 + 2 * k] << 8 | m_response[4 + 2 * k], expected[k])
            << "register " << 8 + k;
}

// With 100 registers, 98 + 5 and 99 + 2 run past the end and get exception code 2, while a count
// of 126 exceeds the 125 a read may ask for and gets code 3.
TEST_F(LibmodbusSlaveTest, ExceptionRepliesAreMismatchesWithTheirCode) {
    struct Case {
        int function, a, b;
        std::uint8_t exceptionCode;
    };
    // (libmodbus cannot frame a function 43 request, so its illegal-function reply is not here.)
    for (const Case& request :
         {Case{3, 98, 5, 0x02}, Case{16, 99, 2, 0x02}, Case{3, 0, 126, 0x03}}) {
        SCOPED_TRACE(testing::Message() << "function " << request.function << ", register "
                                        << request.a << ", count " << request.b);
        const ByteFrame data(2 * static_cast<std::size_t>(request.b), 0x00);
        EXPECT_EQ(Transact(request.function, request.a, request.b, data, 5),
                  ResponseStatus::Mismatch);
        ASSERT_EQ(m_response.size(), 5U);
        // An exception reply is 5 bytes: slave, function with its high bit set, code and CRC.
        EXPECT_EQ(m_response[1], request.function | 0x80);
        EXPECT_EQ(m_response[2], request.exceptionCode);
        // The CRC covers the first three bytes and travels low byte first.
        EXPECT_EQ(ModbusMaster::Crc16(m_response.data(), 3), m_response[3] | m_response[4] << 8);
    }
}

// ---- requests from libmodbus's master compared with BuildRequest ----

struct RequestCase {
    int slave;
    int function; // 3 or 16
    int address;
    std::vector<std::uint16_t> values; // function 3: only their count matters
};

std::ostream& operator<<(std::ostream& out, const RequestCase& request) {
    return out << "slave " << request.slave << ", function " << request.function << ", register "
               << request.address << ", " << request.values.size() << " registers";
}

// Truncating 0x9E37 * (k + 1) to 16 bits gives varied values, for example 0x9E37 for k = 0 and
// 0x3C6E for k = 1.
std::vector<std::uint16_t> Ramp(std::size_t count) {
    std::vector<std::uint16_t> values(count);
    for (std::size_t k = 0; k < count; ++k)
        values[k] = static_cast<std::uint16_t>(0x9E37 * (k + 1));
    return values;
}

class LibmodbusRequestTest : public ::testing::TestWithParam<RequestCase> {};

// The libmodbus master sends its request into the pty and times out, so its request bytes wait on
// the master side to be compared with ours.
TEST_P(LibmodbusRequestTest, BuildRequestSendsTheSameBytes) {
    const RequestCase& request = GetParam();
    PtyPair line;
    ModbusContext master = ConnectRtu(line.SlavePath(), 9600, 'N');
    modbus_set_slave(master.get(), request.slave);
    modbus_set_response_timeout(master.get(), 0, 1000); // nobody answers
    const int count = static_cast<int>(request.values.size());
    std::vector<std::uint16_t> readBack(request.values.size());
    if (request.function == 3)
        EXPECT_EQ(modbus_read_registers(master.get(), request.address, count, readBack.data()), -1);
    else
        EXPECT_EQ(
            modbus_write_registers(master.get(), request.address, count, request.values.data()),
            -1);

    ByteFrame data;
    for (std::uint16_t value : request.values) {
        data.push_back(static_cast<std::uint8_t>(value >> 8));
        data.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    ByteFrame ours;
    ModbusMaster::BuildRequest(ours, request.slave, request.function, request.address, count, 0,
                               data);
    EXPECT_EQ(line.ReadFromMaster(ours.size()), ours);
}

// The cases reach the largest read of 125 and write of 123 registers, address 0xFFFF, slave 247,
// and addresses 256 and 257, whose high byte is nonzero.
INSTANTIATE_TEST_SUITE_P(
    Requests, LibmodbusRequestTest,
    ::testing::Values(RequestCase{1, 3, 0, Ramp(4)}, RequestCase{17, 3, 0x1234, Ramp(125)},
                      RequestCase{247, 3, 0xFFFF, Ramp(1)}, RequestCase{2, 3, 20, Ramp(73)},
                      RequestCase{1, 16, 0, {0x0102, 0x0304}},
                      RequestCase{32, 16, 256, {0x0001, 0x0002}}, RequestCase{5, 16, 257, {0xFFFF}},
                      RequestCase{247, 16, 0x00FF, Ramp(123)},
                      RequestCase{9, 16, 0, {0x0000, 0x8000, 0x00FF, 0x1C20, 0x0001}}));

} // namespace
} // namespace koravin

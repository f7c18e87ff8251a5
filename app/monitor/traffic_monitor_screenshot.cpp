/*
 * Builds a traffic monitor over a ring filled with a scripted session, without a bus. Script
 * writes each TransactionRecord straight into the ring and advances its own steady and wall clocks
 * by the wait, any late answer and 2 ms, so times and gaps look like a real run. FillRing plays a
 * scan, the opening of device 7 and a cyclic reading with troubles mixed in.
 * MakeTrafficMonitorForScreenshot hands that ring and a tap of its own to the window and selects
 * the newest CRC error.
 */
#include "traffic_monitor_screenshot.h"

#include "traffic_monitor_window.h"
#include "traffic_table_model.h"

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"
#include "link/modbus_master.h"

#include <QTableView>

namespace koravin {

namespace {

using namespace std::chrono_literals;

// The ring and tap the window shows, gone with the window.
class ScreenshotTraffic : public QObject {
public:
    TrafficRing ring;
    TrafficTap tap;
};

ByteFrame WithCrc(ByteFrame frame) {
    ModbusMaster::AppendCrc(frame);
    return frame;
}

// Writes the transactions one after another, each its wait long.
class Script {
public:
    explicit Script(TrafficRing& ring) : m_ring(ring) {}

    void Add(const ByteFrame& request, const ByteFrame& reply, std::chrono::milliseconds wait,
             std::chrono::microseconds answerAfter = 0us, int portError = 0) {
        TransactionRecord record;
        record.portNumber = 3;
        record.baudRate = 9600;
        record.request = request;
        record.reply = reply;
        record.written = m_steady;
        record.read = m_steady + wait + answerAfter;
        record.wallTime = m_wall;
        record.wait = wait;
        // Only holding-register reads with a 250 ms wait count as purged, which in this script are
        // exactly the reads of the cyclic phase.
        record.purged =
            request.size() > 1 && request[1] == FunctionCode::ReadHoldingRegisters && wait == 250ms;
        record.portError = portError;
        if (portError == 0)
            record.status = ModbusMaster::EndsWithCrc(reply) ? ResponseStatus::Accepted
                                                             : ResponseStatus::CrcMismatch;
        m_ring.Take(record);
        // For example, a 250 ms wait with a 12 µs late answer moves both clocks on by 252.012 ms.
        const auto step = wait + answerAfter + 2ms;
        m_steady += step;
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    }
    void Pause(std::chrono::milliseconds pause) {
        m_steady += pause;
        m_wall += pause;
    }

private:
    TrafficRing& m_ring;
    std::chrono::steady_clock::time_point m_steady{3600s};
    std::chrono::system_clock::time_point m_wall =
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 7h + 58min;
};

ByteFrame Read(int slave, int first, int count) {
    ByteFrame request;
    ModbusMaster::BuildRequest(request, slave, FunctionCode::ReadHoldingRegisters, first, count, 0);
    return request;
}

ByteFrame Values(int slave, std::initializer_list<int> values) {
    ByteFrame reply{static_cast<std::uint8_t>(slave), 3,
                    static_cast<std::uint8_t>(2 * values.size())};
    // Each value goes high byte first; 9600 gives 0x25, then 0x80.
    for (const int value : values) {
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return WithCrc(reply);
}

void FillRing(TrafficRing& ring) {
    Script script(ring);
    // The simple scan of 1..12 at 9600 baud: devices at 1 and 7.
    for (int slave = 1; slave <= 12; ++slave)
        script.Add(Read(slave, 0, 4),
                   slave == 1 || slave == 7 ? Values(slave, {slave, 3, 0, 9600}) : ByteFrame{},
                   50ms);
    script.Pause(3s);
    // Opening device 7: its settings and three categories of identification.
    script.Add(Read(7, 0, 5), Values(7, {7, 3, 0, 9600, 1}), 200ms);
    for (const auto& [code, object] : {std::pair{1, 0}, std::pair{2, 3}, std::pair{3, 128}}) {
        ByteFrame request;
        ModbusMaster::BuildRequest(request, 7, FunctionCode::DeviceIdentification, code, 0, object);
        ByteFrame reply{7, 43, 14, static_cast<std::uint8_t>(code),   0x83,
                        0, 0,  1,  static_cast<std::uint8_t>(object), 7};
        for (const char c : std::string("KORAVIN"))
            reply.push_back(static_cast<std::uint8_t>(c));
        script.Add(request, WithCrc(reply), 200ms);
    }
    script.Pause(2s);
    // The cyclic reading of the current, its averages and the frequency, a reading past the
    // last register between, and what a line in trouble brings.
    const auto tick = [&](int n, int trouble) {
        // For n = 5 the current is 1200 + 35 % 40 = 1235 and the frequency 4998 + 5 % 5 = 4998.
        ByteFrame reply = Values(7, {1200 + n * 7 % 40, 1210, 1205, 0, 0, 4998 + n % 5});
        std::chrono::microseconds late = 0us;
        if (trouble == 1)
            reply.back() ^= 0x20; // damaged on the line
        if (trouble == 2)
            reply.resize(9); // still on the line when read
        if (trouble == 3) {
            reply = Values(1, {1, 3, 0, 9600}); // a late reply of slave 1
            late = 12us;
        }
        if (trouble == 4)
            reply.clear(); // lost
        script.Add(Read(7, 17, 6), reply, 250ms, late);
        script.Pause(248ms);
    };
    for (int n = 0; n < 10; ++n)
        tick(n, 0);
    // Answered by an exception frame, the function code with its high bit set, between the two
    // runs of ticks.
    script.Add(Read(7, 75, 4), WithCrc({7, 0x83, 2}), 250ms);
    // Only every third n has trouble, picked by (n / 3) % 5: n 12 gives 4 (lost), 15 gives 0
    // (clean), 18 gives 1 (damaged), 21 gives 2 (cut short) and 24 gives 3 (slave 1's late reply).
    for (int n = 10; n < 26; ++n)
        tick(n, n % 3 == 0 ? (n / 3) % 5 : 0);
    script.Add(Read(7, 17, 6), {}, 250ms, 0us, 5); // the adapter pulled
}

} // namespace

std::unique_ptr<QWidget> MakeTrafficMonitorForScreenshot(QWidget* parent) {
    auto* traffic = new ScreenshotTraffic;
    FillRing(traffic->ring);
    auto window = std::make_unique<TrafficMonitorWindow>(traffic->ring, traffic->tap, parent);
    // Parented to the window, the object holding ring and tap is deleted with it, so both live
    // exactly as long as the window that refers to them.
    traffic->setParent(window.get());
    window->resize(1100, 640);
    // A damaged reply selected, its bytes shown below.
    const TrafficTableModel& model = window->Model();
    // Searching from the last row up finds the newest CRC error; if no row has that outcome,
    // nothing is selected.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        if (model.EntryAt(row)->summary.outcome == TrafficOutcome::CrcError) {
            window->Table().setCurrentIndex(model.index(row, 0));
            break;
        }
    }
    return window;
}

} // namespace koravin

// The simulated device behind its request framing, on any byte stream: the framer loses and
// invents no byte, and the device answers exactly the requests a slave must answer (its own
// address, a CRC that matches, while it listens), each with a well-formed frame (checked with a
// bitwise CRC): its own address, the request's function or its exception, the lengths that
// function defines, and never before the request has ended. Broadcasts and everything else get
// silence. In its update mode only its bootloader answers, every frame of its own and nothing
// else, with a frame of its own.
#include "link/register_map.h"
#include "tools/sim/device.h"
#include "tools/sim/request_framer.h"
#include "tools/update/bootloader_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace koravin;
using namespace koravin::sim;

bool EndsWithBitwiseCrc(const ByteFrame& frame) {
    if (frame.size() < 2)
        return false;
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
        crc ^= frame[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckReply(const FramedRequest& request, const Reply& reply, SimTime requestEnd,
                bool updating) {
    const ByteFrame& q = request.bytes;
    const ByteFrame& r = reply.bytes;
    Check(reply.start >= requestEnd);
    if (updating) {
        Check(update::DecodeFrame(r).has_value());
        return;
    }
    Check(r.size() >= 5 && EndsWithBitwiseCrc(r) && r[0] == q[0]);
    if (r[1] == (q[1] | 0x80)) {
        Check(r.size() == 5 && r[2] >= 1 && r[2] <= 3);
        return;
    }
    Check(r[1] == q[1]);
    switch (q[1]) {
    case 3: {
        const int count = q[4] << 8 | q[5];
        Check(r[2] == 2 * count && r.size() == 5u + r[2]);
        break;
    }
    case 16:
        Check(r.size() == 8 && std::equal(r.begin() + 2, r.begin() + 6, q.begin() + 2));
        break;
    case 43:
        Check(r[2] == 14 && !ParseDeviceIdentification(r).malformed);
        break;
    default:
        Check(false); // any other function is answered with an exception
    }
}

} // namespace

// data[0]: the baud rate index and the device's address bit; then chunks of
// [silence in character times][length][bytes].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint32_t baud = kBaudRates[data[0] % kBaudRates.size()];
    const int address = (data[0] & 0x80) ? 7 : 1;
    SimTime now{0};
    SimTime deviceNow{0}; // the device's clock: the end of the request it hears
    Device device(address, LineSettings{baud, ParityCode::Even, StopBitsCode::One}, 1,
                  DeviceOptions{}, [&] { return deviceNow; });
    RequestFramer framer;
    ByteFrame fed, framed;

    const auto serve = [&](const FramedRequest& request) {
        const ByteFrame& q = request.bytes;
        Check(q.size() <= RequestFramer::kMaxFrame);
        framed.insert(framed.end(), q.begin(), q.end());
        // The device listens with the settings it has now (a write changes them after its
        // reply); the request ends one character after its last byte came.
        const SimTime end = request.lastByte + CharacterTime(device.Line().baudRate);
        deviceNow = end;
        const bool updating = device.InUpdateMode();
        const bool mustAnswer = updating ? update::DecodeFrame(q).has_value()
                                         : !device.Restarting() && q.size() >= 4 &&
                                               EndsWithBitwiseCrc(q) && q[0] == device.Address();
        const auto reply = device.Receive(q, device.Line(), end);
        Check(reply.has_value() == mustAnswer);
        if (reply)
            CheckReply(request, *reply, end, updating);
    };

    std::size_t i = 1;
    while (i + 2 <= size) {
        const SimTime character = CharacterTime(device.Line().baudRate);
        now += character * data[i];
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        const std::uint8_t* bytes = data + i + 2;
        fed.insert(fed.end(), bytes, bytes + length);
        for (const FramedRequest& request : framer.Feed(bytes, length, now, device.Line().baudRate))
            serve(request);
        now += character * static_cast<std::int64_t>(length);
        i += 2 + length;
    }
    now += std::chrono::seconds(1);
    if (auto last = framer.Flush(now, device.Line().baudRate))
        serve(*last);
    Check(framed == fed);
    return 0;
}

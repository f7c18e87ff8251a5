#pragma once

#include "master_line.h"

#include "link/telnet_stream.h"

#include <bitset>

namespace koravin::sim {

// The server's side of one RFC 2217 connection: telnet with the COM-PORT-OPTION. The client's
// data goes on the line with the line settings it has set through the option; unlike a
// pseudo-terminal, the settings are known exactly, parity included, so a device answers only a
// client whose baud rate, parity and stop bits equal its own.
//
// The server agrees to BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION and refuses every other
// option. It takes any standard baud rate from 300 to 921600, 8 data bits, every parity, 1, 1.5
// and 2 stop bits, and answers a value it cannot take with the one it keeps (the client sees the
// refusal in the answer, as RFC 2217 has it). PURGE-DATA drops the replies that have arrived and
// not been sent, and is acknowledged; DTR, RTS and no flow control are acknowledged as set.
class Rfc2217Session {
public:
    explicit Rfc2217Session(MasterLine& master) : master_(master) {}

    // The client's bytes, come at `now`. Returns what is to be sent back at once (answers to
    // negotiations and commands), before any reply bytes that arrive later.
    ByteFrame Feed(const std::uint8_t* bytes, std::size_t size, SimTime now);

    // The line as the client has set it; a new connection starts at 9600 baud, no parity, one
    // stop bit.
    const LineSettings& Line() const { return line_; }

private:
    void Negotiated(const telnet::Negotiation& negotiation, ByteFrame& answers);
    void Command(const ByteFrame& payload, SimTime now, ByteFrame& answers);
    void FlushData(SimTime now);

    MasterLine& master_;
    telnet::StreamReader reader_;
    LineSettings line_{9600, ParityCode::None, StopBitsCode::One};
    ByteFrame data_;          // client data not yet put on the line
    std::bitset<256> ours_;   // options the server has agreed to do
    std::bitset<256> theirs_; // options the server has agreed the client does
};

} // namespace koravin::sim

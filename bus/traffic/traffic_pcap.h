#pragma once

#include "bus/transaction.h"

#include <cstdint>
#include <string>

namespace koravin {

// Traffic as a pcap capture that Wireshark and tshark decode as Modbus RTU: link type raw IPv4,
// each frame the payload of a UDP datagram on 127.0.0.1, a request from port 50200 to port 50201
// at the time it was written, and its reply back from 50201 to 50200 at the time it was read:
//   tshark -r FILE -d udp.port==50201,mbrtu -o mbrtu.crc_verification:TRUE
// Time stamps in microseconds, byte order little-endian.
constexpr std::uint16_t kPcapToolPort = 50200;
constexpr std::uint16_t kPcapBusPort = 50201;
constexpr std::uint32_t kPcapLinkTypeIpv4 = 228;
// The largest frame one datagram carries; longer replies are cut there (no port delivers one).
constexpr std::size_t kPcapMaxFrame = 65'507;

// The file's header: written once at its start.
std::string PcapFileHeader();

// The transaction's packets: its request, if it was sent, and its reply, if anything arrived.
void AppendPcapPackets(std::string& out, const TransactionRecord& record);

} // namespace koravin

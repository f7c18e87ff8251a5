/*
 * Builds a classic pcap capture in memory: a file header once, then one or two records per
 * transaction. Each record is a made-up IPv4 header and UDP header around the raw Modbus frame, so
 * capture tools can decode it. The pcap fields go little-endian and the IP and UDP fields
 * big-endian (network order). Both headers carry real checksums, computed over the bytes just
 * built.
 */
#include "traffic_pcap.h"

#include <algorithm>
#include <chrono>

namespace koravin {

namespace {

constexpr std::uint32_t kMagicMicroseconds = 0xA1B2C3D4;
constexpr std::uint16_t kVersionMajor = 2;
constexpr std::uint16_t kVersionMinor = 4;
constexpr std::uint32_t kSnapLength = 65'535;
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;
constexpr std::uint8_t kUdp = 17;
constexpr std::uint8_t kTimeToLive = 64;
constexpr std::uint16_t kDontFragment = 0x4000;
constexpr std::uint32_t kLoopback = 0x7F000001;

// Writes the low two bytes, least significant first; Little32 writes the low half and then the
// high half, so 0x0A0B0C0D comes out as 0D 0C 0B 0A.
void Little16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
void Little32(std::string& out, std::uint32_t value) {
    Little16(out, value & 0xFFFF);
    Little16(out, value >> 16);
}
void Big16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
}
void Big32(std::string& out, std::uint32_t value) {
    Big16(out, value >> 16);
    Big16(out, value & 0xFFFF);
}

// The one's complement sum of 16-bit big-endian words, as IP and UDP checksums take it.
std::uint32_t WordSum(const std::uint8_t* bytes, std::size_t size, std::uint32_t sum = 0) {
    for (std::size_t k = 0; k + 1 < size; k += 2)
        sum += static_cast<std::uint32_t>(bytes[k] << 8 | bytes[k + 1]);
    // An odd last byte counts as the high half of a word whose low byte is zero: a last byte 0x5A
    // adds 0x5A00.
    if (size % 2 != 0)
        sum += static_cast<std::uint32_t>(bytes[size - 1] << 8);
    return sum;
}
std::uint16_t Folded(std::uint32_t sum) {
    // Carries above 16 bits are added back in until the sum fits, then the sum is inverted:
    // 0x1FFFE folds to 0xFFFF, which gives 0.
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

void AppendPacket(std::string& out, std::chrono::system_clock::time_point time,
                  std::uint16_t sourcePort, std::uint16_t destinationPort, const ByteFrame& frame) {
    // Capping the payload keeps both length fields within 16 bits: 65,507 + 8 + 20 = 65,535.
    const std::size_t payload = std::min(frame.size(), kPcapMaxFrame);
    const std::size_t udpLength = kUdpHeader + payload;
    const std::size_t ipLength = kIpHeader + udpLength;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    // Times before 1970 are written as zero, since the record's seconds and microseconds fields
    // are unsigned.
    const auto seconds = micros >= 0 ? micros / 1'000'000 : 0;
    Little32(out, static_cast<std::uint32_t>(seconds));
    Little32(out, static_cast<std::uint32_t>(micros >= 0 ? micros % 1'000'000 : 0));
    // The captured length and the original length are the same, since each packet is stored whole.
    Little32(out, static_cast<std::uint32_t>(ipLength));
    Little32(out, static_cast<std::uint32_t>(ipLength));

    std::string ip;
    ip += static_cast<char>(0x45); // version 4, five words of header
    ip += '\0';                    // type of service
    Big16(ip, static_cast<std::uint32_t>(ipLength));
    Big16(ip, 0); // identification: never fragmented
    Big16(ip, kDontFragment);
    ip += static_cast<char>(kTimeToLive);
    ip += static_cast<char>(kUdp);
    Big16(ip, 0); // checksum, below
    Big32(ip, kLoopback);
    Big32(ip, kLoopback);
    // The checksum is taken with its own field still zero, then stored big-endian at byte offsets
    // 10 and 11 of the header.
    const std::uint16_t ipChecksum =
        Folded(WordSum(reinterpret_cast<const std::uint8_t*>(ip.data()), ip.size()));
    ip[10] = static_cast<char>(ipChecksum >> 8);
    ip[11] = static_cast<char>(ipChecksum & 0xFF);

    std::string udp;
    Big16(udp, sourcePort);
    Big16(udp, destinationPort);
    Big16(udp, static_cast<std::uint32_t>(udpLength));
    Big16(udp, 0); // checksum, below
    // The pseudo header: both addresses, the protocol and the UDP length.
    std::uint32_t sum = 2 * ((kLoopback >> 16) + (kLoopback & 0xFFFF)) + kUdp +
                        static_cast<std::uint32_t>(udpLength);
    // The pseudo header counts the loopback address twice in 16-bit halves (2 × (0x7F00 + 0x0001)
    // = 0xFE02), plus 17 and the UDP length; the UDP header follows with its checksum field still
    // zero.
    sum = WordSum(reinterpret_cast<const std::uint8_t*>(udp.data()), udp.size(), sum);
    // The payload starts at an even offset (8 bytes of header), so its words line up.
    sum = WordSum(frame.data(), payload, sum);
    std::uint16_t udpChecksum = Folded(sum);
    if (udpChecksum == 0)
        udpChecksum = 0xFFFF; // zero would say "no checksum"
    // Byte offsets 6 and 7 hold the UDP checksum.
    udp[6] = static_cast<char>(udpChecksum >> 8);
    udp[7] = static_cast<char>(udpChecksum & 0xFF);

    out += ip;
    out += udp;
    out.append(reinterpret_cast<const char*>(frame.data()), payload);
}

} // namespace

// The fields are little-endian, matching the magic number, so readers take the record time stamps
// as microseconds.
std::string PcapFileHeader() {
    std::string header;
    Little32(header, kMagicMicroseconds);
    Little16(header, kVersionMajor);
    Little16(header, kVersionMinor);
    Little32(header, 0); // time zone: UTC
    Little32(header, 0); // accuracy of the time stamps
    Little32(header, kSnapLength);
    Little32(header, kPcapLinkTypeIpv4);
    return header;
}

void AppendPcapPackets(std::string& out, const TransactionRecord& record) {
    // A request that was never sent gets no packet, so a capture shows only what went onto the
    // bus.
    if (record.requestSent && !record.request.empty())
        AppendPacket(out, record.wallTime, kPcapToolPort, kPcapBusPort, record.request);
    // The record keeps only the write's wall time, so the reply's time stamp is that time shifted
    // by the steady-clock round trip.
    if (!record.reply.empty())
        AppendPacket(out, record.wallTime + (record.read - record.written), kPcapBusPort,
                     kPcapToolPort, record.reply);
}

} // namespace koravin

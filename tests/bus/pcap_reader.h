#pragma once

// A reader of the traffic monitor's pcap files written for the tests, independent of the writer:
// it takes the file apart field by field, checks the IPv4 and UDP checksums the slow way, and
// stops at the last whole packet of a file cut off in the middle of one.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace koravin::test {

struct PcapPacket {
    std::int64_t micros = 0; // since 1970
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::vector<std::uint8_t> payload;
    bool checksumsGood = false;
    bool loopback = false; // both addresses 127.0.0.1
};

struct PcapFile {
    bool headerGood = false; // magic, version 2.4, link type 228 (raw IPv4)
    std::vector<PcapPacket> packets;
    bool cutShort = false; // bytes after the last whole packet
};

inline std::uint32_t Little(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int k = bytes - 1; k >= 0; --k)
        value = value << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
    return value;
}

inline std::uint32_t Big(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int k = 0; k < bytes; ++k)
        value = value << 8 | b[at + static_cast<std::size_t>(k)];
    return value;
}

// The Internet checksum over the bytes (with odd length padded by a zero byte): 0 when a header
// that carries its checksum is right.
inline std::uint16_t InternetChecksum(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k)
        sum += k % 2 == 0 ? std::uint64_t{bytes[k]} * 256 : bytes[k];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

inline PcapFile ReadPcap(const std::string& bytes) {
    PcapFile file;
    if (bytes.size() < 24)
        return file;
    file.headerGood = Little(bytes, 0, 4) == 0xA1B2C3D4 && Little(bytes, 4, 2) == 2 &&
                      Little(bytes, 6, 2) == 4 && Little(bytes, 20, 4) == 228;
    std::size_t at = 24;
    while (at + 16 <= bytes.size()) {
        const std::uint32_t length = Little(bytes, at + 8, 4);
        if (at + 16 + length > bytes.size())
            break;
        PcapPacket packet;
        packet.micros = std::int64_t{Little(bytes, at, 4)} * 1'000'000 + Little(bytes, at + 4, 4);
        const std::vector<std::uint8_t> ip(bytes.begin() + std::ptrdiff_t(at + 16),
                                           bytes.begin() + std::ptrdiff_t(at + 16 + length));
        at += 16 + length;
        if (ip.size() < 28 || ip[0] != 0x45 || ip[9] != 17 || Big(ip, 2, 2) != ip.size()) {
            file.packets.push_back(packet); // not what it should be: no ports, no payload
            continue;
        }
        const std::vector<std::uint8_t> header(ip.begin(), ip.begin() + 20);
        const std::vector<std::uint8_t> udp(ip.begin() + 20, ip.end());
        packet.loopback = Big(ip, 12, 4) == 0x7F000001 && Big(ip, 16, 4) == 0x7F000001;
        packet.sourcePort = static_cast<std::uint16_t>(Big(udp, 0, 2));
        packet.destinationPort = static_cast<std::uint16_t>(Big(udp, 2, 2));
        packet.payload.assign(udp.begin() + 8, udp.end());
        // The UDP checksum covers a pseudo header of the addresses, protocol and length.
        std::vector<std::uint8_t> pseudo(ip.begin() + 12, ip.begin() + 20);
        pseudo.insert(pseudo.end(), {0, 17, udp[4], udp[5]});
        pseudo.insert(pseudo.end(), udp.begin(), udp.end());
        packet.checksumsGood = InternetChecksum(header) == 0 && Big(udp, 4, 2) == udp.size() &&
                               Big(udp, 6, 2) != 0 && InternetChecksum(pseudo) == 0;
        file.packets.push_back(std::move(packet));
    }
    file.cutShort = at != bytes.size();
    return file;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace koravin::test

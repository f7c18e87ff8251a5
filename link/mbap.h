#pragma once

#include "byte_frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace koravin::mbap {

// Modbus TCP frames: a 7-byte header (transaction identifier, protocol identifier 0, the length
// of what follows, the unit identifier) before the request or reply without address and CRC.
// A gateway to an RTU line takes the unit identifier as the slave address.
constexpr std::size_t kHeaderSize = 7;
constexpr std::size_t kLongestPdu = 253;
constexpr std::uint16_t kDefaultPort = 502;

// The exceptions a gateway answers with in place of a device.
constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
constexpr std::uint8_t kGatewayTargetFailedToRespond = 0x0B;

struct Adu {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    ByteFrame pdu; // function code and data

    friend bool operator==(const Adu&, const Adu&) = default;
};

ByteFrame Encode(const Adu& adu);

// What the front of a received stream holds.
struct Cut {
    std::optional<Adu> adu; // a whole frame, taken off the front
    bool broken = false;    // a header no Modbus TCP peer sends: the stream cannot be framed
};
// Takes the first whole frame off the front of stream. A frame still arriving stays.
Cut TakeFrame(ByteFrame& stream);

// The RTU frame of the same request or reply: the unit as the address, the CRC appended.
ByteFrame RtuFrame(std::uint8_t unit, const ByteFrame& pdu);
// The PDU of an RTU frame whose CRC matches; none otherwise.
std::optional<ByteFrame> PduOfRtu(const ByteFrame& frame);

// Whether a PDU is the exception reply of a gateway that did not reach the device.
bool IsGatewayException(const ByteFrame& pdu);

} // namespace koravin::mbap

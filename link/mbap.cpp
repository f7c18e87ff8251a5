/*
 * Converts between Modbus TCP frames and RTU frames. Encode and TakeFrame write and cut the 7-byte
 * MBAP header. RtuFrame and PduOfRtu add or strip the address and the CRC computed by
 * ModbusMaster. IsGatewayException recognises the two exception replies a gateway sends.
 */
#include "mbap.h"

#include "modbus_master.h"

namespace koravin::mbap {

ByteFrame Encode(const Adu& adu) {
    // The length field counts the unit byte and the PDU: a 5-byte read request PDU gives length 6
    // and a 12-byte frame.
    const std::size_t length = adu.pdu.size() + 1;
    ByteFrame frame{static_cast<std::uint8_t>(adu.transaction >> 8),
                    static_cast<std::uint8_t>(adu.transaction),
                    0,
                    0,
                    static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length),
                    adu.unit};
    frame.insert(frame.end(), adu.pdu.begin(), adu.pdu.end());
    return frame;
}

Cut TakeFrame(ByteFrame& stream) {
    if (stream.size() < kHeaderSize)
        return {};
    const std::size_t length = std::size_t{stream[4]} << 8 | stream[5];
    // The length counts the unit and at least a function code.
    if (stream[2] != 0 || stream[3] != 0 || length < 2 || length > kLongestPdu + 1)
        return {std::nullopt, true};
    // A whole frame is the first six header bytes plus length more bytes; with length 6, twelve
    // bytes must have arrived before anything is taken.
    if (stream.size() < kHeaderSize - 1 + length)
        return {};
    Adu adu;
    adu.transaction = static_cast<std::uint16_t>(stream[0] << 8 | stream[1]);
    adu.unit = stream[6];
    const auto end = stream.begin() + static_cast<std::ptrdiff_t>(kHeaderSize - 1 + length);
    adu.pdu.assign(stream.begin() + kHeaderSize, end);
    stream.erase(stream.begin(), end);
    return {std::move(adu), false};
}

ByteFrame RtuFrame(std::uint8_t unit, const ByteFrame& pdu) {
    ByteFrame frame{unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    ModbusMaster::AppendCrc(frame);
    return frame;
}

std::optional<ByteFrame> PduOfRtu(const ByteFrame& frame) {
    // Four bytes is the shortest RTU frame: address, function code and the two CRC bytes.
    if (frame.size() < 4 || !ModbusMaster::EndsWithCrc(frame))
        return std::nullopt;
    return ByteFrame(frame.begin() + 1, frame.end() - 2);
}

bool IsGatewayException(const ByteFrame& pdu) {
    return pdu.size() == 2 && (pdu[0] & 0x80) &&
           (pdu[1] == kGatewayPathUnavailable || pdu[1] == kGatewayTargetFailedToRespond);
}

} // namespace koravin::mbap

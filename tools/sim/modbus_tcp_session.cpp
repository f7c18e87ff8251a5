/*
 * Turns Modbus TCP requests into RTU traffic on one line and back. Feed frames the client's stream
 * into a queue, and StartNext puts the oldest request on the line through the MasterLine. Arrived
 * collects the reply until silence or the time-out ends it, then encodes the answer. NextDeadline
 * tells the caller when Arrived must run without new bytes. Only current_ is on the line at a
 * time, and each finished reply calls StartNext again.
 */
#include "modbus_tcp_session.h"

namespace koravin::sim {

ByteFrame ModbusTcpSession::Feed(const std::uint8_t* bytes, std::size_t size, SimTime now) {
    // A client that floods keeps at most one frame here: whole frames are taken off at once.
    stream_.insert(stream_.end(), bytes, bytes + size);
    ByteFrame answers;
    for (;;) {
        mbap::Cut cut = mbap::TakeFrame(stream_);
        if (cut.broken) {
            broken_ = true;
            stream_.clear();
        }
        if (!cut.adu)
            break;
        // Units 248 to 255 are answered at once with 0x0A and are never queued.
        if (cut.adu->unit > 247) {
            const ByteFrame refusal = Exception(*cut.adu, mbap::kGatewayPathUnavailable);
            answers.insert(answers.end(), refusal.begin(), refusal.end());
        } else if (queue_.size() < kLongestQueue) {
            queue_.push_back(std::move(*cut.adu));
        }
    }
    // A request starts only when the line is idle; one fed while a reply is awaited waits in the
    // queue.
    if (!current_)
        StartNext(now);
    return answers;
}

void ModbusTcpSession::StartNext(SimTime now) {
    // Broadcasts loop on at the same `now`, so a queued request behind one goes out in the same
    // call.
    while (!current_ && !queue_.empty()) {
        mbap::Adu request = std::move(queue_.front());
        queue_.pop_front();
        const ByteFrame frame = mbap::RtuFrame(request.unit, request.pdu);
        master_.Heard(frame.data(), frame.size(), now, line_);
        if (request.unit == 0)
            continue; // a broadcast: no reply
        // Example: an 8-byte frame leaves the wire eight character times after now, and
        // kReplyTimeout counts from that point.
        requestEnd_ = now + CharacterTime(line_.baudRate) * static_cast<std::int64_t>(frame.size());
        reply_.clear();
        current_ = std::move(request);
    }
}

ByteFrame ModbusTcpSession::Arrived(const ByteFrame& bytes, SimTime now) {
    if (!current_)
        return {}; // nobody asked: noise on the line
    if (!bytes.empty()) {
        reply_.insert(reply_.end(), bytes.begin(), bytes.end());
        lastReplyByte_ = now;
    }
    // Whole means bytes came and a frame silence has passed since the last one. Late means nothing
    // came within kReplyTimeout of the request's end. A reply that has started is ended only by
    // silence.
    const bool whole = !reply_.empty() && now >= lastReplyByte_ + FrameSilence(line_.baudRate);
    const bool late = reply_.empty() && now >= requestEnd_ + kReplyTimeout;
    if (!whole && !late)
        return {};
    ByteFrame answer;
    const std::optional<ByteFrame> pdu = mbap::PduOfRtu(reply_);
    // A reply that PduOfRtu rejects, or that comes from another address, becomes exception 0x0B.
    if (pdu && reply_[0] == current_->unit)
        answer = mbap::Encode({current_->transaction, current_->unit, *pdu});
    else
        answer = Exception(*current_, mbap::kGatewayTargetFailedToRespond);
    current_.reset();
    StartNext(now);
    return answer;
}

std::optional<SimTime> ModbusTcpSession::NextDeadline() const {
    if (!current_)
        return std::nullopt;
    if (reply_.empty())
        return requestEnd_ + kReplyTimeout;
    return lastReplyByte_ + FrameSilence(line_.baudRate);
}

ByteFrame ModbusTcpSession::Exception(const mbap::Adu& request, std::uint8_t code) const {
    // An empty PDU yields function 0, so the exception function is 0x80; function 3 gives 0x83.
    const std::uint8_t function = request.pdu.empty() ? 0 : request.pdu[0];
    return mbap::Encode(
        {request.transaction, request.unit, {static_cast<std::uint8_t>(function | 0x80), code}});
}

} // namespace koravin::sim

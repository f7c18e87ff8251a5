/*
 * Loads a firmware image into a bootloader over a serial port as strict request-and-answer
 * exchanges. Conversation wraps the port with a FrameReader and a WaitClock. Each Ask drops stale
 * input, sends one frame and polls every millisecond until a whole frame arrives or its deadline
 * passes. Say and ReportNowAndThen keep the log growing at least every kReportInterval.
 * TransferFirmware runs Hello, Begin, one Data per block, then End, stopping at the first missing
 * or wrong answer. The overall timeout bounds only the greeting, and each later answer gets the
 * full timeout again.
 */
#include "transfer.h"

#include "bootloader_protocol.h"

#include "link/serial_port.h"
#include "link/wait.h"

#include <optional>

namespace koravin::update {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPoll{1};
// A bootloader that has stopped answering is still told to drop the transfer, briefly.
constexpr milliseconds kAbortWait{100};

// The conversation with the bootloader: one request, one answer.
class Conversation {
public:
    Conversation(SerialPort& port, const Report& report) : m_port(port), m_report(report) {}

    // Sends the frame and waits for an answer at most `timeout`, saying `waiting` to the log
    // meanwhile. Stale input is dropped first.
    std::optional<BootFrame> Ask(const BootFrame& request, milliseconds timeout,
                                 const std::string& waiting) {
        // Clearing both the port and the reader keeps a late answer to an earlier request, such as
        // a delayed Hello, from being taken as the answer to this one.
        m_port.PurgeInput();
        m_reader.Clear();
        m_port.Write(EncodeFrame(request));
        const milliseconds deadline = m_clock.Elapsed() + timeout;
        for (;;) {
            // Reads only the bytes already queued, so ReadByte never blocks the loop. A frame is
            // looked for before the deadline is checked, so one that completes right at the
            // deadline is still accepted.
            for (auto n = m_port.GetInputQueueLength(); n > 0; --n)
                m_reader.Feed(m_port.ReadByte());
            if (auto answer = m_reader.Next())
                return answer;
            if (m_clock.Elapsed() >= deadline)
                return std::nullopt;
            ReportNowAndThen(waiting);
            m_clock.Wait(kPoll);
        }
    }

    void Say(const std::string& message) {
        m_report(message);
        // Recording the time here makes ReportNowAndThen count from the latest message of either
        // kind.
        m_lastReport = m_clock.Elapsed();
    }
    void ReportNowAndThen(const std::string& message) {
        if (m_clock.Elapsed() - m_lastReport >= kReportInterval)
            Say(message);
    }
    milliseconds Elapsed() const { return m_clock.Elapsed(); }

private:
    SerialPort& m_port;
    const Report& m_report;
    WaitClock m_clock;
    FrameReader m_reader;
    milliseconds m_lastReport{0};
};

// The outcome of an answer that is not the one expected.
std::string Unexpected(const BootFrame& answer, std::string_view what) {
    // A refusal carries its reason in payload[1]. A shorter refusal falls through to the generic
    // text.
    if (answer.command == kRefusal && answer.payload.size() >= 2)
        return "Device refused the " + std::string(what) + " (" +
               DescribeRefusal(answer.payload[1]) + ")";
    return "Device gave an unexpected answer to the " + std::string(what);
}

bool Answers(const std::optional<BootFrame>& answer, std::uint8_t command) {
    // An answer echoes the request's command with kAnswerBit set. No answer counts as a mismatch.
    return answer && answer->command == (command | kAnswerBit);
}

} // namespace

TransferResult TransferFirmware(SerialPort& port, const Firmware& firmware, milliseconds timeout,
                                const Report& report) {
    Conversation bootloader(port, report);
    const auto failed = [&](std::string message) { return TransferResult{false, message}; };
    // The answer to Abort is ignored, and the wait stays brief because the device may already be
    // silent.
    const auto abort = [&] {
        bootloader.Ask({Command::Abort, {}}, kAbortWait, "Cancelling the transfer");
    };

    bootloader.Say("Waiting for the bootloader");
    std::optional<BootFrame> hello;
    // Each greeting waits at most min(left, kHelloInterval). With a 1000 ms timeout, up to four
    // 250 ms greetings go out. Any frame, even a wrong one, ends the loop and is judged below.
    while (!hello) {
        const milliseconds left = timeout - bootloader.Elapsed();
        if (left <= milliseconds(0))
            return failed("Device does not answer");
        hello = bootloader.Ask({Command::Hello, {}}, std::min(left, kHelloInterval),
                               "Waiting for the bootloader");
    }
    if (!Answers(hello, Command::Hello))
        return failed(Unexpected(*hello, "greeting"));
    bootloader.Say("Bootloader answers, firmware " +
                   std::string(hello->payload.begin(), hello->payload.end()) + " installed");

    const auto size = static_cast<std::uint32_t>(firmware.image.size());
    // The announced CRC is taken over the image alone, not over the .bl2 file.
    const Announcement announcement{size, Crc32(firmware.image), firmware.version};
    const auto begun =
        bootloader.Ask({Command::Begin, EncodeAnnouncement(announcement)}, timeout, "Erasing");
    if (!begun)
        return failed("Device stopped answering");
    if (!Answers(begun, Command::Begin))
        return failed(Unexpected(*begun, "firmware"));
    bootloader.Say("Loading firmware " + firmware.version + ", " + std::to_string(size) + " bytes");

    for (std::uint32_t offset = 0; offset < size;) {
        // For a block size of 256 and a 600-byte image, the blocks start at 0, 256 and 512, with
        // lengths 256, 256 and 88.
        const std::uint32_t length = std::min<std::uint32_t>(kBlockSize, size - offset);
        ByteFrame block;
        // A Data payload is the 4-byte little-endian offset followed by the block's bytes.
        AppendLittleEndian(block, offset);
        block.insert(block.end(), firmware.image.begin() + offset,
                     firmware.image.begin() + offset + length);
        // The percentage counts bytes confirmed before this block and is truncated: 512 of 600
        // gives 85 %.
        const std::string progress = "Written " + std::to_string(offset) + " of " +
                                     std::to_string(size) + " bytes (" +
                                     std::to_string(100ULL * offset / size) + " %)";
        const auto written = bootloader.Ask({Command::Data, block}, timeout, progress);
        if (!written)
            return failed("Device stopped answering");
        if (!Answers(written, Command::Data)) {
            abort();
            return failed(Unexpected(*written, "firmware"));
        }
        // The device answers with the offset it has reached. Any other value means a block was
        // lost or repeated, so continuing would write the image out of place.
        if (ReadLittleEndian(written->payload, 0) != offset + length) {
            abort();
            return failed("Device lost track of the firmware");
        }
        offset += length;
        // Logs only if kReportInterval has passed since the last message, so fast transfers do not
        // flood the log.
        bootloader.ReportNowAndThen(progress);
    }
    bootloader.Say("Written " + std::to_string(size) + " of " + std::to_string(size) +
                   " bytes (100 %), verifying");

    const auto ended = bootloader.Ask({Command::End, {}}, timeout, "Verifying");
    if (!ended)
        return failed("Device stopped answering");
    if (!Answers(ended, Command::End))
        return failed(Unexpected(*ended, "firmware"));
    bootloader.Say("Firmware " + firmware.version + " verified, the device restarts");
    // This message is the outcome a log reader looks for, so it holds no colon.
    return {true, "Operation completed successfully"};
}

} // namespace koravin::update

/*
 * Turns transaction records into text for terminals, files and scripts. Small formatters for hex,
 * ASCII, ISO time, milliseconds, ports and line settings feed SummaryText and OutcomeText, which
 * fill a TrafficWording's patterns through FillPattern, so another language only swaps strings.
 * TraceLine joins them into one line, and the only state kept is the one English wording.
 */
#include "traffic_text.h"

#include "bus/reply_evaluation.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"

#include <cstdio>
#include <ctime>

namespace koravin {

namespace {

// The values a summary lists at most; more are shown as "...".
constexpr std::size_t kListedValues = 8;
// An identification object's text is cut after this many characters.
constexpr std::size_t kObjectText = 40;
// A write request: address, function, first, count, byte count, then the values.
constexpr std::size_t kWriteValuesAt = 7;
// The request's trailing CRC bytes, which WrittenValues leaves out.
constexpr std::size_t kCrcBytes = 2;

// A single register or none (count 0 or below) shows only the first number; first 0 with count 4
// gives "0-3".
std::string RangeText(int first, int count) {
    if (count <= 1)
        return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// No values add nothing, not even the colon; ten values give ": a b c d e f g h ..." with only the
// first eight listed.
void AppendValues(std::string& text, const std::vector<std::uint16_t>& values) {
    if (values.empty())
        return;
    text += ":";
    for (std::size_t k = 0; k < values.size() && k < kListedValues; ++k)
        text += " " + std::to_string(values[k]);
    if (values.size() > kListedValues)
        text += " ...";
}

// The values a write request carries, as far as the request has them.
std::vector<std::uint16_t> WrittenValues(const ByteFrame& request, int count) {
    std::vector<std::uint16_t> values;
    // Values stop before the CRC; a request shorter than the CRC gives end 0 and so no values.
    const std::size_t end = request.size() >= kCrcBytes ? request.size() - kCrcBytes : 0;
    // Each value needs both its bytes before the CRC, and the count caps the list: a 13-byte
    // request (7 header bytes, 4 value bytes, 2 CRC bytes) gives end 11, reads at 7 and 9, and
    // stops at 11.
    for (std::size_t at = kWriteValuesAt; at + 1 < end && values.size() < std::size_t(count);
         at += 2)
        values.push_back(static_cast<std::uint16_t>(request[at] << 8 | request[at + 1]));
    return values;
}

std::string ErrorMessage(int errnoValue) {
    std::string message = SerialError(static_cast<std::uint32_t>(errnoValue)).GetErrorText();
    // Trailing CR and LF are cut so the message cannot split a trace line; an empty text falls
    // back to "error <n>".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(errnoValue) : message;
}

// One letter for LineText's compact form such as "8E1"; ParityText gives the full word.
char ParityLetter(int parity) {
    switch (parity) {
    case ParityCode::Even:
        return 'E';
    case ParityCode::Mark:
        return 'M';
    case ParityCode::None:
        return 'N';
    case ParityCode::Odd:
        return 'O';
    case ParityCode::Space:
        return 'S';
    default:
        return '?';
    }
}

} // namespace

const TrafficWording& EnglishWording() {
    // Built once on first use from TrafficWording's defaults and shared by every caller.
    static const TrafficWording wording;
    return wording;
}

std::string FillPattern(std::string_view pattern, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        // Only %1 to %9 count, so at most nine values are reachable: "%0" stays as is, and "%12"
        // is value 1 followed by a literal "2".
        const bool placeholder = pattern[k] == '%' && k + 1 < pattern.size() &&
                                 pattern[k + 1] >= '1' && pattern[k + 1] <= '9';
        const std::size_t index = placeholder ? std::size_t(pattern[k + 1] - '1') : 0;
        // A placeholder without a value (%3 with two values) is copied literally; a filled one
        // also skips its digit, and the inserted value is never scanned again, so a "%2" inside it
        // survives.
        if (placeholder && index < values.size()) {
            text += values[index];
            ++k;
        } else {
            text += pattern[k];
        }
    }
    return text;
}

std::string FillPattern(std::string_view pattern, std::initializer_list<std::string_view> values) {
    return FillPattern(pattern, std::vector<std::string>(values.begin(), values.end()));
}

std::string HexText(const ByteFrame& bytes, std::string_view separator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Reserves one separator more than is used, enough for every byte's two digits.
    text.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k > 0)
            text += separator;
        text += kDigits[bytes[k] >> 4];
        text += kDigits[bytes[k] & 0xF];
    }
    return text;
}

std::string AsciiText(const ByteFrame& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t byte : bytes)
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text;
}

std::string IsoTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Floor division, so that times before 1970 keep a positive fraction.
    auto seconds = micros / 1'000'000;
    auto fraction = micros % 1'000'000;
    // C++ division truncates toward zero: -1 us gives seconds 0 and fraction -1, corrected here to
    // seconds -1 and fraction 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    // When the time cannot be broken down, the raw microsecond count is returned instead of a
    // date.
    if (!localtime_r(&whole, &local))
        return std::to_string(micros) + "us";
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC; 3600 gives 60 minutes and "+01:00", -16200 gives -270
    // and "-04:30".
    const long offset = local.tm_gmtoff / 60;
    const long absolute = offset < 0 ? -offset : offset;
    std::snprintf(text + length, sizeof text - length, ".%06lld%c%02ld:%02ld",
                  static_cast<long long>(fraction), offset < 0 ? '-' : '+', absolute / 60,
                  absolute % 60);
    return text;
}

std::string MillisecondsText(std::chrono::microseconds duration) {
    const long long micros = duration.count();
    // The sign is written apart so the fraction stays positive: -1500 us gives "-1.500", 50000
    // gives "50.000".
    const long long absolute = micros < 0 ? -micros : micros;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", micros < 0 ? "-" : "", absolute / 1000,
                  absolute % 1000);
    return text;
}

std::string PortText(int portNumber) {
    return "COM" + std::to_string(portNumber);
}

std::string_view ParityText(int parity) {
    switch (parity) {
    case ParityCode::Even:
        return "even";
    case ParityCode::Mark:
        return "mark";
    case ParityCode::None:
        return "none";
    case ParityCode::Odd:
        return "odd";
    case ParityCode::Space:
        return "space";
    default:
        return "?";
    }
}

std::string_view StopBitsText(int stopBits) {
    switch (stopBits) {
    case StopBitsCode::One:
        return "1";
    case StopBitsCode::OneAndHalf:
        return "1.5";
    case StopBitsCode::Two:
        return "2";
    default:
        return "?";
    }
}

std::string LineText(const TransactionRecord& record) {
    // Data bits are always written as 8; 9600 baud, even parity and one stop bit give "9600 8E1".
    return std::to_string(record.baudRate) + " 8" + ParityLetter(record.parity) +
           std::string(StopBitsText(record.stopBits));
}

std::string_view OutcomeKey(TrafficOutcome outcome) {
    switch (outcome) {
    case TrafficOutcome::Valid:
        return "valid";
    case TrafficOutcome::Exception:
        return "exception";
    case TrafficOutcome::CrcError:
        return "crc_error";
    case TrafficOutcome::WrongSlaveOrFunction:
        return "wrong_slave_or_function";
    case TrafficOutcome::NoAnswer:
        return "no_answer";
    case TrafficOutcome::ShortFrame:
        return "short_frame";
    case TrafficOutcome::PortFailure:
        return "port_failure";
    case TrafficOutcome::DiscardedInput:
        return "discarded_input";
    }
    return "?";
}

std::string SummaryText(const TrafficEntry& entry, const TrafficWording& wording) {
    const FrameSummary& summary = entry.summary;
    const TransactionRecord& record = entry.record;
    // Input discarded before a request has no function to describe, so only the number of reply
    // bytes is shown.
    if (summary.outcome == TrafficOutcome::DiscardedInput)
        return FillPattern(wording.discarded, {std::to_string(record.reply.size())});
    std::string text;
    switch (summary.function) {
    case FunctionCode::ReadHoldingRegisters:
    case FunctionCode::WriteMultipleRegisters: {
        // With a negative count no range is shown, and the entry is worded like any other
        // function.
        if (summary.count < 0) {
            text = FillPattern(wording.otherFunction, {std::to_string(summary.function)});
            break;
        }
        const bool read = summary.function == FunctionCode::ReadHoldingRegisters;
        text =
            FillPattern(read ? wording.read : wording.write,
                        {RangeText(summary.first, summary.count), std::to_string(summary.count)});
        if (!read) {
            // Written values come from the request itself whatever the outcome, while read values
            // come only from a valid reply.
            AppendValues(text, WrittenValues(record.request, summary.count));
        } else if (summary.outcome == TrafficOutcome::Valid) {
            std::vector<std::uint16_t> values;
            // The second member of each evaluated register reading is its value, which is all that
            // is listed.
            for (const auto& reading :
                 EvaluateReply(ResponseStatus::Accepted, record.reply, summary.first).registers)
                values.push_back(reading.second);
            AppendValues(text, values);
        }
        break;
    }
    case FunctionCode::DeviceIdentification:
        text = FillPattern(wording.identification,
                           {std::to_string(summary.first), std::to_string(summary.count)});
        if (summary.outcome == TrafficOutcome::Valid) {
            const auto objects =
                EvaluateReply(ResponseStatus::Accepted, record.reply, 0).identification;
            if (!objects.empty())
                text += ":";
            for (const std::string& object : objects) {
                // Each object is cut to 40 bytes before AsciiText, and a "..." inside the quotes
                // marks the cut.
                const ByteFrame bytes(object.begin(),
                                      object.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(object.size(), kObjectText)));
                text += " \"" + AsciiText(bytes) + (object.size() > kObjectText ? "...\"" : "\"");
            }
        }
        break;
    default:
        text = FillPattern(wording.otherFunction, {std::to_string(summary.function)});
        break;
    }
    // Which slave and function answered instead is appended after "; ", a negative reply function
    // shown as "-".
    if (summary.outcome == TrafficOutcome::WrongSlaveOrFunction) {
        text +=
            "; " + FillPattern(wording.wrongReply,
                               {std::to_string(summary.replySlave),
                                summary.replyFunction < 0 ? std::string("-")
                                                          : std::to_string(summary.replyFunction)});
    }
    return text;
}

std::string OutcomeText(const TrafficEntry& entry, const TrafficWording& wording) {
    switch (entry.summary.outcome) {
    case TrafficOutcome::Valid:
        return wording.valid;
    case TrafficOutcome::Exception: {
        const int code = entry.summary.exceptionCode;
        // The code is shown as one byte in hex: 2 gives "02".
        const ByteFrame byte{static_cast<std::uint8_t>(code)};
        std::string text = FillPattern(wording.exception, {HexText(byte)});
        // A name follows only for codes 0 to 11 with a non-empty entry, so code 9 or 12 shows just
        // the number.
        if (code >= 0 && std::size_t(code) < wording.exceptionNames.size() &&
            !wording.exceptionNames[std::size_t(code)].empty())
            text += ": " + wording.exceptionNames[std::size_t(code)];
        return text;
    }
    case TrafficOutcome::CrcError:
        return wording.crcError;
    case TrafficOutcome::WrongSlaveOrFunction:
        return wording.wrongSlaveOrFunction;
    case TrafficOutcome::NoAnswer:
        return wording.noAnswer;
    case TrafficOutcome::ShortFrame:
        return wording.shortFrame;
    case TrafficOutcome::PortFailure:
        return FillPattern(wording.portFailure, {ErrorMessage(entry.record.portError)});
    case TrafficOutcome::DiscardedInput:
        return wording.discardedInput;
    }
    return {};
}

std::optional<std::chrono::microseconds> GapOf(const TrafficEntry& entry) {
    if (!entry.previousWritten)
        return std::nullopt;
    // Both times are steady-clock points, so the gap does not jump when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::microseconds>(entry.record.written -
                                                                 *entry.previousWritten);
}

std::chrono::microseconds RoundTripOf(const TransactionRecord& record) {
    return std::chrono::duration_cast<std::chrono::microseconds>(record.read - record.written);
}

std::string TraceLine(const TrafficEntry& entry, const TraceStyle& style) {
    const TransactionRecord& record = entry.record;
    std::string line = "#" + std::to_string(entry.sequence) + " " + IsoTimeText(record.wallTime);
    if (const auto gap = GapOf(entry))
        line += " +" + MillisecondsText(*gap) + " ms";
    // A non-empty name from the style replaces "COM<n>" built from the record's number.
    line += " " + (style.port.empty() ? PortText(record.portNumber) : std::string(style.port)) +
            " " + LineText(record);
    // Slave and function appear only when non-negative, so they are left out when the summary
    // knows neither.
    if (entry.summary.slave >= 0)
        line += " slave " + std::to_string(entry.summary.slave);
    if (entry.summary.function >= 0)
        line += " function " + std::to_string(entry.summary.function);
    // Summary and outcome use the English wording here; an extra wait of 20 ms shows as "wait 50 +
    // 20 ms".
    line += " | " + SummaryText(entry) + " | " + OutcomeText(entry) + " | " +
            MillisecondsText(RoundTripOf(record)) + " ms, wait " +
            std::to_string(record.wait.count()) +
            (style.extraWait.count() > 0 ? " + " + std::to_string(style.extraWait.count()) : "") +
            " ms" + (record.purged ? ", input purged" : "");
    // A request that did not fully reach the driver is marked "(not sent)" ahead of its bytes.
    if (style.bytes)
        line += " | > " + std::string(record.requestSent ? "" : "(not sent) ") +
                HexText(record.request) + " | < " + HexText(record.reply);
    return line;
}

} // namespace koravin

#pragma once

#include "bus/reply_evaluation.h"
#include "link/register_map.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace koravin {

// The register list's columns: time stamp, answering slave, error text, then registers 4..76.
constexpr int kTimeColumn = 0;
constexpr int kSlaveColumn = 1;
constexpr int kErrorColumn = 2;
constexpr int kRegisterColumns = kRegisterCount - kFirstColumnRegister; // 73
constexpr int kListColumns = 3 + kRegisterColumns;                      // 76

// One reading of the register list, kept compact (168 bytes); its cells are formatted only when
// they are shown or exported.
class RegisterRow {
public:
    // The time of the reading: shown to the second, kept to the millisecond for the trend.
    std::int64_t Time() const;
    void SetTime(std::int64_t secondsSinceEpoch) { m_timeMs = secondsSinceEpoch * 1000; }
    std::int64_t TimeMs() const { return m_timeMs; }
    void SetTimeMs(std::int64_t millisecondsSinceEpoch) { m_timeMs = millisecondsSinceEpoch; }

    bool HasSlave() const { return m_flags & kHasSlave; }
    std::uint8_t Slave() const { return m_slave; }
    void SetSlave(std::uint8_t slave);

    // How the reading's reply was judged; any other than Accepted is shown as error text.
    ReplyStatus Status() const { return m_status; }
    bool HasError() const { return m_status != ReplyStatus::Accepted; }
    bool HasErrorCode() const { return m_flags & kHasErrorCode; }
    std::uint8_t ErrorCode() const { return m_errorCode; }
    void SetError(ReplyStatus status);
    void SetError(ReplyStatus status, std::uint8_t errorCode);

    // Registers 4..76; others are ignored.
    bool HasValue(int address) const;
    std::uint16_t Value(int address) const;
    void SetValue(int address, std::uint16_t value);

private:
    static constexpr std::uint8_t kHasSlave = 1;
    static constexpr std::uint8_t kHasErrorCode = 2;

    std::int64_t m_timeMs = 0;
    std::array<std::uint16_t, kRegisterColumns> m_values{};
    std::array<std::uint8_t, (kRegisterColumns + 7) / 8> m_present{};
    std::uint8_t m_slave = 0;
    ReplyStatus m_status = ReplyStatus::Accepted;
    std::uint8_t m_errorCode = 0;
    std::uint8_t m_flags = 0;
};

// The error texts of the list in the encoding a cell is wanted in.
struct ErrorTexts {
    std::string crcMismatch;  // 10058
    std::string mismatch;     // 10059, followed by " 0x%.2x" of the error code
    std::string noConnection; // 10060
    std::string unknown;      // 10061
};

// Formats time stamps "%Y-%m-%d %H:%M:%S" in local time, calling the time zone code once a minute.
class TimeStampFormatter {
public:
    std::string_view Format(std::int64_t secondsSinceEpoch);

private:
    std::int64_t m_minute = INT64_MIN;
    char m_text[32] = {};
};

// The most bytes a cell's text takes with these error texts.
std::size_t MaxCellLength(const ErrorTexts& texts);

// Writes the text of one cell (nothing for an empty cell) to out, which has room for
// MaxCellLength bytes, and returns the end of what it wrote.
char* WriteCellText(const RegisterRow& row, int column, const ErrorTexts& texts,
                    TimeStampFormatter& times, char* out);

// Appends the text of one cell to out.
void AppendCellText(const RegisterRow& row, int column, const ErrorTexts& texts,
                    TimeStampFormatter& times, std::string& out);

} // namespace koravin

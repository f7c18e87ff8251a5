/*
 * Stores a reading's values in a fixed array with one presence bit per register, and turns a row's
 * cells into text on demand. Numbers go through to_chars and the frequency register gets two
 * decimals. Error statuses become the given texts, and time stamps come from a formatter that
 * calls the time zone code only when the minute changes.
 */
#include "register_row.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace koravin {

namespace {
void AppendNumber(unsigned value, std::string& out) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// FormatRegisterValue's text without printf: a value of at most 16 bits divided by 100 has
// exactly the two decimals that "%.2f" shows.
void AppendRegisterValue(int address, std::uint16_t value, std::string& out) {
    if (address != kFrequencyRegister) {
        AppendNumber(value, out);
        return;
    }
    // E.g. 5012 gives "50.12" and 5 gives "0.05"; the two digits are written one by one, so a
    // leading zero is kept.
    AppendNumber(value / 100U, out);
    out += '.';
    out += static_cast<char>('0' + value % 100U / 10U);
    out += static_cast<char>('0' + value % 10U);
}

int IndexOf(int address) {
    return address - kFirstColumnRegister;
}
bool IsColumnRegister(int address) {
    return address >= kFirstColumnRegister && address < kRegisterCount;
}
} // namespace

void RegisterRow::SetSlave(std::uint8_t slave) {
    m_slave = slave;
    m_flags |= kHasSlave;
}

// Clearing the flag keeps an error code from an earlier SetError from being shown.
void RegisterRow::SetError(int status) {
    m_status = static_cast<std::int8_t>(status);
    m_flags &= static_cast<std::uint8_t>(~kHasErrorCode);
}

void RegisterRow::SetError(int status, std::uint8_t errorCode) {
    m_status = static_cast<std::int8_t>(status);
    m_errorCode = errorCode;
    m_flags |= kHasErrorCode;
}

bool RegisterRow::HasValue(int address) const {
    if (!IsColumnRegister(address))
        return false;
    const int index = IndexOf(address);
    // One bit per register: index 10 is bit 2 of byte 1.
    return (m_present[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1U;
}

std::uint16_t RegisterRow::Value(int address) const {
    // An absent or out-of-range register reads as 0.
    return HasValue(address) ? m_values[static_cast<std::size_t>(IndexOf(address))] : 0;
}

void RegisterRow::SetValue(int address, std::uint16_t value) {
    if (!IsColumnRegister(address))
        return;
    const int index = IndexOf(address);
    m_values[static_cast<std::size_t>(index)] = value;
    m_present[static_cast<std::size_t>(index / 8)] |= static_cast<std::uint8_t>(1U << (index % 8));
}

std::string_view TimeStampFormatter::Format(std::int64_t secondsSinceEpoch) {
    // Time zones shift by whole minutes, so within one minute only the seconds change.
    const std::int64_t minute =
        secondsSinceEpoch >= 0 ? secondsSinceEpoch / 60 : (secondsSinceEpoch - 59) / 60;
    // Floors for negative times: -1 gives minute -1 and second 59.
    const int second = static_cast<int>(secondsSinceEpoch - minute * 60);
    // m_minute starts at INT64_MIN, so the first call always formats; after a failure it stays
    // unchanged and the next call tries again.
    if (minute != m_minute) {
        const std::time_t start = static_cast<std::time_t>(minute * 60);
        std::tm local{};
        if (!localtime_r(&start, &local) ||
            std::strftime(m_text, sizeof m_text, "%Y-%m-%d %H:%M:00", &local) != 19)
            return {};
        m_minute = minute;
    }
    // Only the seconds digits are patched; the returned view points into m_text and holds until
    // the next Format call.
    m_text[17] = static_cast<char>('0' + second / 10);
    m_text[18] = static_cast<char>('0' + second % 10);
    return std::string_view(m_text, 19);
}

void AppendCellText(const RegisterRow& row, int column, const ErrorTexts& texts,
                    TimeStampFormatter& times, std::string& out) {
    char buffer[16];
    switch (column) {
    case kTimeColumn:
        out += times.Format(row.Time());
        return;
    case kSlaveColumn:
        if (row.HasSlave())
            AppendNumber(row.Slave(), out);
        return;
    case kErrorColumn:
        switch (row.Status()) {
        // Status 1 is an accepted reply and leaves the cell empty.
        case 1:
            return;
        case -1:
            out += texts.crcMismatch;
            return;
        case -2:
            out += texts.mismatch;
            // The code follows the text, e.g. 2 gives " 0x02".
            if (row.HasErrorCode())
                out.append(buffer, static_cast<std::size_t>(std::snprintf(
                                       buffer, sizeof buffer, " 0x%.2x", row.ErrorCode())));
            return;
        case -3:
            out += texts.noConnection;
            return;
        default:
            out += texts.unknown;
            return;
        }
    default: {
        // The register columns start at column 3 with register 4: column 3 is address 4, column 75
        // address 76.
        const int address = column + 1;
        if (row.HasValue(address))
            AppendRegisterValue(address, row.Value(address), out);
        return;
    }
    }
}

} // namespace koravin

/*
 * Stores one reading compactly and writes each of its cells as text straight into a char buffer,
 * without printf. RegisterRow keeps the time in milliseconds, an optional slave address and error
 * code marked in m_flags, and the column registers' values with a bitmap of which are present.
 * TimeStampFormatter caches the local date and time text of the current minute and rewrites only
 * the seconds. AppendCellText grows a string by MaxCellLength, lets WriteCellText fill it, then
 * cuts it back to what was written.
 */
#include "register_row.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace koravin {

namespace {

// "%i" of a value: at most five digits here.
char* WriteNumber(unsigned value, char* out) {
    // Ten characters hold any 32-bit unsigned value.
    return std::to_chars(out, out + 10, value).ptr;
}

// FormatRegisterValue's text without printf: a value of at most 16 bits divided by 100 has
// exactly the two decimals that "%.2f" shows.
char* WriteRegisterValue(int address, std::uint16_t value, char* out) {
    // The frequency register prints two fixed decimals: 5012 gives "50.12", 7 gives "0.07".
    if (address != kFrequencyRegister)
        return WriteNumber(value, out);
    out = WriteNumber(value / 100U, out);
    *out++ = '.';
    *out++ = static_cast<char>('0' + value % 100U / 10U);
    *out++ = static_cast<char>('0' + value % 10U);
    return out;
}

char* WriteText(std::string_view text, char* out) {
    return std::copy(text.begin(), text.end(), out);
}

constexpr std::size_t kTimeStampLength = 19;
constexpr std::size_t kErrorCodeLength = 5; // " 0x%.2x"

int IndexOf(int address) {
    return address - kFirstColumnRegister;
}
bool IsColumnRegister(int address) {
    return address >= kFirstColumnRegister && address < kRegisterCount;
}
} // namespace

std::int64_t RegisterRow::Time() const {
    // Rounded down, also before 1970, so that a reading shows the second it fell in.
    return m_timeMs >= 0 ? m_timeMs / 1000 : (m_timeMs - 999) / 1000;
}

void RegisterRow::SetSlave(std::uint8_t slave) {
    m_slave = slave;
    m_flags |= kHasSlave;
}

void RegisterRow::SetError(ReplyStatus status) {
    m_status = status;
    // Clearing the flag keeps an earlier error code from being written after the new status.
    m_flags &= static_cast<std::uint8_t>(~kHasErrorCode);
}

void RegisterRow::SetError(ReplyStatus status, std::uint8_t errorCode) {
    m_status = status;
    m_errorCode = errorCode;
    m_flags |= kHasErrorCode;
}

bool RegisterRow::HasValue(int address) const {
    if (!IsColumnRegister(address))
        return false;
    const int index = IndexOf(address);
    // Bit index % 8 of byte index / 8: register slot 10 is bit 2 of byte 1.
    return (m_present[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1U;
}

std::uint16_t RegisterRow::Value(int address) const {
    // An absent register reads as 0; callers that must tell the two apart use HasValue.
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
    const int second = static_cast<int>(secondsSinceEpoch - minute * 60);
    // localtime_r and strftime run only when the minute changes. The text then ends in ":00", and
    // only characters 17 and 18 are rewritten. On failure the cache is left as it was and an empty
    // view is returned.
    if (minute != m_minute) {
        const std::time_t start = static_cast<std::time_t>(minute * 60);
        std::tm local{};
        if (!localtime_r(&start, &local) ||
            std::strftime(m_text, sizeof m_text, "%Y-%m-%d %H:%M:00", &local) != 19)
            return {};
        m_minute = minute;
    }
    m_text[17] = static_cast<char>('0' + second / 10);
    m_text[18] = static_cast<char>('0' + second % 10);
    return std::string_view(m_text, 19);
}

std::size_t MaxCellLength(const ErrorTexts& texts) {
    // The longest text any cell can take, the buffer size AppendCellText reserves; register
    // values, at most six characters, fit under the 19 of the timestamp.
    return std::max({kTimeStampLength, texts.crcMismatch.size(),
                     texts.mismatch.size() + kErrorCodeLength, texts.noConnection.size(),
                     texts.unknown.size()});
}

char* WriteCellText(const RegisterRow& row, int column, const ErrorTexts& texts,
                    TimeStampFormatter& times, char* out) {
    switch (column) {
    case kTimeColumn:
        return WriteText(times.Format(row.Time()), out);
    case kSlaveColumn:
        return row.HasSlave() ? WriteNumber(row.Slave(), out) : out;
    case kErrorColumn:
        switch (row.Status()) {
        case ReplyStatus::Accepted:
            return out;
        case ReplyStatus::CrcMismatch:
            return WriteText(texts.crcMismatch, out);
        case ReplyStatus::Mismatch: {
            out = WriteText(texts.mismatch, out);
            if (!row.HasErrorCode())
                return out;
            // The code is written as two lowercase hex digits after " 0x", so 11 gives " 0x0b", as
            // "%.2x" would.
            constexpr char kHex[] = "0123456789abcdef";
            *out++ = ' ';
            *out++ = '0';
            *out++ = 'x';
            *out++ = kHex[row.ErrorCode() >> 4];
            *out++ = kHex[row.ErrorCode() & 0xF];
            return out;
        }
        case ReplyStatus::NothingReceived:
            return WriteText(texts.noConnection, out);
        case ReplyStatus::Malformed:
            // Malformed replies, and any status no case names, are written with the unknown-error
            // text.
            break;
        }
        return WriteText(texts.unknown, out);
    default: {
        // Column c shows register c + 1, so column 3 is register 4; a register without a value
        // leaves the cell empty.
        const int address = column + 1;
        return row.HasValue(address) ? WriteRegisterValue(address, row.Value(address), out) : out;
    }
    }
}

void AppendCellText(const RegisterRow& row, int column, const ErrorTexts& texts,
                    TimeStampFormatter& times, std::string& out) {
    const std::size_t start = out.size();
    // Grows the string by the longest possible cell, writes in place, then shrinks it to the end
    // pointer returned, so text already in out is kept.
    out.resize(start + MaxCellLength(texts));
    char* end = WriteCellText(row, column, texts, times, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace koravin

#pragma once

#include "json.h"
#include "options.h"
#include "reply_outcome.h"
#include "session.h"

#include "bus/reading.h"

#include "link/device_entry.h"

#include <map>
#include <string>
#include <vector>

namespace koravin::cli {

// The width of a UTF-8 text on a terminal: one column a character.
std::size_t DisplayWidth(std::string_view text);
// The text padded with blanks to the width.
std::string Padded(std::string_view text, std::size_t width);
// A CSV line: the cells separated by semicolons, a cell quoted where it holds a semicolon, a
// quote or a line break (its quotes doubled).
std::string CsvLine(const std::vector<std::string>& cells);

// A result of that type for a device: its port, slave, baud, parity (even, none, odd) and stop
// (1 or 2); further members follow.
JsonObject DeviceResult(std::string_view type, const std::string& port, const DeviceEntry& device);

// The devices the scans find, in the chosen format: table and csv with the device list's columns
// (a row as each device is found), json and jsonl a result "device" each.
class DeviceWriter {
public:
    explicit DeviceWriter(Session& session);
    void Begin();
    void Add(std::size_t port, const DeviceEntry& device);
    int Count() const { return m_count; }
    int Count(std::size_t port) const { return m_perPort[port]; }

private:
    std::string Row(const std::vector<std::string>& cells) const;

    Session& m_session;
    std::vector<std::size_t> m_widths;
    int m_count = 0;
    std::vector<int> m_perPort;
};

// The readings of a register range, in the chosen format: on a terminal a block a reading with a
// line a register (--layout wide: a row a reading, with the register list's columns), csv with
// the list's export columns and every other register read, json and jsonl a result "reading"
// each.
class ReadingWriter {
public:
    explicit ReadingWriter(Session& session);
    void Begin();
    void Add(std::size_t port, int slave, const RegisterReading& reading);

private:
    std::string TableRow(const std::vector<std::string>& cells) const;
    std::string Value(int address, std::uint16_t value) const;

    Session& m_session;
    std::vector<int> m_addresses; // the registers of the columns
    std::vector<std::size_t> m_widths;
    std::size_t m_titleWidth = 0;
    int m_blocks = 0;
};

// The heading of a register's column: "[address] title"; a register without a title of its own
// is named by its kind ("[0] slave address") or as a register ("[80] register").
std::string RegisterHeading(int address, const Texts& texts);
// The title alone.
std::string RegisterTitle(int address, const Texts& texts);

} // namespace koravin::cli

#pragma once

#include "options.h"
#include "session.h"

#include "bus/reading.h"

#include "link/device_entry.h"

#include <string>
#include <vector>

namespace koravin::cli {

// The width of a UTF-8 text on a terminal: one column a character.
std::size_t DisplayWidth(std::string_view text);
// The text padded with blanks to the width.
std::string Padded(std::string_view text, std::size_t width);

// A device as JSON: port, slave, baud, parity (even, none, odd) and stop (1 or 2).
std::string DeviceJson(const std::string& port, const DeviceEntry& device);

// The devices a scan finds, in the chosen format: table and csv with the device list's columns
// (a row as each device is found), jsonl a line a device, json one document at the end.
class DeviceWriter {
public:
    explicit DeviceWriter(Session& session);
    void Begin();
    void Add(const DeviceEntry& device);
    // extras: further members of the json document (",\"key\":value..."), if any.
    void End(const std::string& extras = {});
    int Count() const { return m_count; }

private:
    std::string Row(const std::vector<std::string>& cells) const;

    Session& m_session;
    std::vector<std::size_t> m_widths;
    std::vector<std::string> m_json;
    int m_count = 0;
};

// The readings of a register range, in the chosen format: table with the register list's
// columns for the registers read, csv with the list's export columns, jsonl a line a reading,
// json one document at the end.
class ReadingWriter {
public:
    explicit ReadingWriter(Session& session);
    void Begin();
    void Add(const RegisterReading& reading);
    void End();

private:
    std::string TableRow(const std::vector<std::string>& cells) const;

    Session& m_session;
    std::vector<int> m_addresses; // the registers of the table's columns
    std::vector<std::size_t> m_widths;
    std::vector<std::string> m_json;
};

// The heading of a register's column: "[address] title"; the title of a register the map does
// not know is left out.
std::string RegisterHeading(int address, const Texts& texts);

} // namespace koravin::cli

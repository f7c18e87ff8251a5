/*
 * Prints found devices and register readings for the command line as a table, CSV, JSON or JSON
 * lines. The width helpers count UTF-8 characters so that columns line up, and CsvLine quotes the
 * cells that need it. DeviceWriter and ReadingWriter each need Begin first. Begin fixes the column
 * widths and, for readings, the column registers, then prints the heading. Each Add then prints a
 * row or block, or hands a JSON object to the session.
 */
#include "report_writers.h"

#include "time_text.h"

#include "link/modbus_master.h"
#include "link/register_map.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace koravin::cli {

namespace {

const std::string kGap = "  ";
constexpr std::size_t kValueWidth = 6; // "65535", "655.35", "0xFFFF"

} // namespace

namespace {
// A register's title on its line: without its unit where the unit follows the value.
std::string LineTitle(int address, const Texts& texts, bool unitShown) {
    // Example: the title "Current [mA]" with the unit "mA" gives unit "[mA]" (4 bytes); the title
    // ends with it, so it is cut to "Current " and the trailing blank is dropped. With an empty
    // unit, "[]" has size 2 and the title stays whole.
    std::string title = RegisterTitle(address, texts);
    const std::string unit = "[" + std::string(RegisterUnit(address)) + "]";
    if (unitShown && unit.size() > 2 && title.ends_with(unit)) {
        title.resize(title.size() - unit.size());
        while (!title.empty() && title.back() == ' ')
            title.pop_back();
    }
    return title;
}
} // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "µA" (3 bytes) gives 2.
std::size_t DisplayWidth(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Never shortens: a text as wide as the width or wider comes back unchanged.
std::string Padded(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t shown = DisplayWidth(text);
    if (shown < width)
        padded.append(width - shown, ' ');
    return padded;
}

// Example: {"a", "b;c", "say \"hi\""} gives a;"b;c";"say ""hi""" and a newline; an empty list
// gives just the newline.
std::string CsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += ';';
        const std::string& cell = cells[i];
        if (cell.find_first_of(";\"\r\n") == std::string::npos) {
            line += cell;
            continue;
        }
        line += '"';
        for (const char c : cell)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + '\n';
}

// Registers with a title text come first, and ring buffer entries get their index and "[mA]"
// appended. Addresses 0 to 3 without a title take the settings labels, and any other address gets
// text 10420.
std::string RegisterTitle(int address, const Texts& texts) {
    if (const auto number = RegisterTitleText(address)) {
        if (const auto entry = RingBufferEntry(address))
            return texts(*number) + "[" + std::to_string(*entry) + "][mA]";
        return texts(*number);
    }
    // The settings registers by the write block's labels.
    static constexpr int kSettingLabels[] = {10002, 10004, 10005, 10006};
    // The bounds check keeps the index inside kSettingLabels' four entries.
    if (address >= 0 && address < 4)
        return texts(kSettingLabels[address]);
    return texts(10420);
}

std::string RegisterHeading(int address, const Texts& texts) {
    return "[" + std::to_string(address) + "] " + RegisterTitle(address, texts);
}

JsonObject DeviceResult(std::string_view type, const std::string& port, const DeviceEntry& device) {
    JsonObject result;
    result.Add("type", type)
        .Add("port", port)
        .Add("slave", device.slaveAddress)
        .Add("baud", device.baudRate)
        .Add("parity", ParityWord(device.parity))
        .Add("stop", StopBitsNumber(device.stopBits));
    return result;
}

// ---- devices ----

DeviceWriter::DeviceWriter(Session& session)
    : m_session(session), m_perPort(session.PortCount(), 0) {}

// In table form each column is as wide as its heading or its floor, whichever is more. The floors
// are 3 for slave, the longest port name, 6 for baud, the widest of three parity names and 1 for
// stop. JSON prints nothing here; its results come from Add.
void DeviceWriter::Begin() {
    const Texts& texts = m_session.Text();
    const std::vector<std::string> headings = {texts(10002), texts(10003), texts(10004),
                                               texts(10005), texts(10006)};
    switch (m_session.Call().format) {
    case Format::Table: {
        const std::size_t parity =
            std::max({DisplayWidth(texts.ParityName(0)), DisplayWidth(texts.ParityName(2)),
                      DisplayWidth(texts.ParityName(3))});
        std::size_t port = 0;
        for (const PortArgument& argument : m_session.Call().ports)
            port = std::max(port, DisplayWidth(argument.name));
        const std::size_t widths[] = {3, port, 6, parity, 1};
        for (std::size_t i = 0; i < headings.size(); ++i)
            m_widths.push_back(std::max(DisplayWidth(headings[i]), widths[i]));
        m_session.Print(Row(headings));
        break;
    }
    case Format::Csv:
        m_session.Print(CsvLine(headings));
        break;
    case Format::Json:
    case Format::JsonLines:
        break;
    }
}

// Uses the widths set by Begin's table branch, so it is only meaningful in table form. The last
// cell is left unpadded, so lines carry no trailing blanks.
std::string DeviceWriter::Row(const std::vector<std::string>& cells) const {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += i + 1 < cells.size() ? Padded(cells[i], m_widths[i]) + std::string(kGap) : cells[i];
    return line + '\n';
}

// Both counters rise before printing in every format, so Count works for JSON too. The port must
// be below the session's PortCount, since m_perPort was sized by it.
void DeviceWriter::Add(std::size_t port, const DeviceEntry& device) {
    ++m_count;
    ++m_perPort[port];
    const std::string& name = m_session.Port(port).name;
    const std::vector<std::string> cells = {std::to_string(device.slaveAddress), name,
                                            std::to_string(device.baudRate),
                                            m_session.Text().ParityName(device.parity),
                                            std::to_string(StopBitsNumber(device.stopBits))};
    switch (m_session.Call().format) {
    case Format::Table:
        m_session.Print(Row(cells));
        break;
    case Format::Csv:
        m_session.Print(CsvLine(cells));
        break;
    case Format::Json:
    case Format::JsonLines:
        m_session.Result(DeviceResult("device", name, device));
        break;
    }
}

// ---- readings ----

ReadingWriter::ReadingWriter(Session& session) : m_session(session) {}

// Hex wins over raw. For example, 65535 becomes "0xFFFF", whose 6 characters and terminator fit
// the 8-byte buffer.
std::string ReadingWriter::Value(int address, std::uint16_t value) const {
    const Invocation& call = m_session.Call();
    if (call.hex) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
        return text;
    }
    return call.raw ? std::to_string(value) : FormatRegisterValue(address, value);
}

// The set holds start through start+count-1, sorted and unique. The lines layout only measures
// titles. The wide table adds a heading per register, and CSV merges in the export's registers
// without duplicates. JSON leaves m_addresses empty.
void ReadingWriter::Begin() {
    const Texts& texts = m_session.Text();
    const Invocation& call = m_session.Call();
    std::set<int> addresses;
    for (int address = call.start; address < call.start + call.count; ++address)
        addresses.insert(address);
    std::vector<std::string> headings = {texts(10421), texts(10041), texts(10042)};
    switch (call.format) {
    case Format::Table: {
        m_addresses.assign(addresses.begin(), addresses.end());
        if (call.layout == Layout::Lines) {
            for (const int address : m_addresses)
                m_titleWidth = std::max(
                    m_titleWidth, DisplayWidth(LineTitle(address, texts, !call.raw && !call.hex)));
            break;
        }
        for (const int address : m_addresses)
            headings.push_back(RegisterHeading(address, texts));
        // The error column is as wide as the longest error text.
        std::size_t error = DisplayWidth(headings[2]);
        for (const int text : {10058, 10060, 10061})
            error = std::max(error, DisplayWidth(texts(text)));
        error = std::max(error, DisplayWidth(texts(10059)) + 5);
        m_widths = {std::max<std::size_t>(DisplayWidth(headings[0]), 23),
                    std::max<std::size_t>(DisplayWidth(headings[1]), 3), error};
        for (std::size_t i = 3; i < headings.size(); ++i)
            m_widths.push_back(std::max(DisplayWidth(headings[i]), kValueWidth));
        m_session.Print(TableRow(headings));
        break;
    }
    case Format::Csv:
        // The export's columns, whatever the reading covers, and every other register read.
        for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
            addresses.insert(address);
        m_addresses.assign(addresses.begin(), addresses.end());
        for (const int address : m_addresses)
            headings.push_back(RegisterHeading(address, texts));
        m_session.Print(CsvLine(headings));
        break;
    case Format::Json:
    case Format::JsonLines:
        break;
    }
}

// Cells from index 3 on are register values and are right-aligned. A value of "12" in a 6-wide
// column gets four blanks before it. A value wider than its column takes the other branch and is
// printed unpadded.
std::string ReadingWriter::TableRow(const std::vector<std::string>& cells) const {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Values stand right-aligned under their headings.
        const std::size_t shown = DisplayWidth(cells[i]);
        if (i >= 3 && shown < m_widths[i])
            line.append(m_widths[i] - shown, ' ').append(cells[i]);
        else
            line += i + 1 < cells.size() ? Padded(cells[i], m_widths[i]) : cells[i];
        if (i + 1 < cells.size())
            line += kGap;
    }
    return line + '\n';
}

// The map orders the registers by address, and where an address repeats its first value is kept.
void ReadingWriter::Add(std::size_t port, int slave, const RegisterReading& reading) {
    const Invocation& call = m_session.Call();
    const Texts& texts = m_session.Text();
    const ReplyEvaluation& reply = reading.reply;
    const std::map<int, std::uint16_t> values(reply.registers.begin(), reply.registers.end());
    const std::string answering =
        reply.answeringSlave ? std::to_string(*reply.answeringSlave) : std::string();
    const std::string error = texts.ReplyError(reply);
    // A column register missing from the reply gives an empty cell, so a failed or partial reading
    // still fills every column.
    const auto cell = [&](int address) {
        const auto value = values.find(address);
        return value == values.end() ? std::string() : Value(address, value->second);
    };
    switch (call.format) {
    case Format::Table:
        if (call.layout == Layout::Lines) {
            // A block a reading: when and from whom, then a line a register.
            std::string block = m_blocks++ > 0 ? "\n" : "";
            block += ListTime(reading.time) + kGap + texts(10096) + " " + std::to_string(slave);
            // The port name is shown only when more than one port runs.
            if (m_session.PortCount() > 1)
                block += kGap + m_session.Port(port).name;
            block += error.empty() ? "\n" : std::string(kGap) + error + "\n";
            for (const auto& [address, value] : values) {
                const std::string shown = Value(address, value);
                // Raw and hex show the register word as it is, so no unit is added and LineTitle
                // keeps the bracketed unit in the title.
                const std::string_view unit =
                    call.raw || call.hex ? std::string_view() : RegisterUnit(address);
                char number[16];
                // Addresses are right-aligned in five columns.
                std::snprintf(number, sizeof number, "%5d", address);
                // The value is right-aligned in kValueWidth columns; a longer value is not cut.
                block +=
                    number + std::string(kGap) +
                    Padded(LineTitle(address, texts, !unit.empty()), m_titleWidth) + kGap +
                    std::string(kValueWidth > shown.size() ? kValueWidth - shown.size() : 0, ' ') +
                    shown + (unit.empty() ? "" : " " + std::string(unit)) + "\n";
            }
            m_session.Print(block);
            break;
        }
        // The wide table builds its row the same way as CSV; only the final formatting call
        // differs.
        [[fallthrough]];
    case Format::Csv: {
        std::vector<std::string> cells = {ListTime(reading.time), answering, error};
        for (const int address : m_addresses)
            cells.push_back(cell(address));
        m_session.Print(call.format == Format::Csv ? CsvLine(cells) : TableRow(cells));
        break;
    }
    case Format::Json:
    case Format::JsonLines: {
        JsonObject registers;
        for (const auto& [address, value] : values) {
            JsonObject entry;
            // JSON always gives both the raw word and the formatted value, whatever --raw or --hex
            // say. The formatted text is inserted as raw JSON rather than as a quoted string.
            entry.Add("raw", static_cast<long long>(value))
                .AddRaw("value", FormatRegisterValue(address, value));
            if (const std::string_view unit = RegisterUnit(address); !unit.empty())
                entry.Add("unit", unit);
            registers.AddRaw(std::to_string(address), entry.Text());
        }
        JsonObject result;
        result.Add("type", "reading")
            .Add("time", IsoTime(reading.time))
            .Add("port", m_session.Port(port).name)
            .Add("slave", slave);
        // Adds the outcome, and the exception code, answering slave and error where they apply.
        OutcomeOfReply(slave, FunctionCode::ReadHoldingRegisters, reply).AddTo(result, error);
        result.AddRaw("registers", registers.Text());
        m_session.Result(result);
        break;
    }
    }
}

} // namespace koravin::cli

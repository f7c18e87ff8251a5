#include "report_writers.h"

#include "json.h"
#include "time_text.h"

#include "link/register_map.h"

#include <algorithm>
#include <map>

namespace koravin::cli {

namespace {

constexpr std::string_view kGap = "  ";
constexpr std::size_t kValueWidth = 6; // "65535", "655.35"

std::string JoinedBy(const std::vector<std::string>& cells, char separator) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += separator;
        line += cells[i];
    }
    return line + '\n';
}

std::string RegisterTitle(int address, const Texts& texts) {
    const auto number = RegisterTitleText(address);
    if (!number)
        return {};
    if (const auto entry = RingBufferEntry(address))
        return texts(*number) + "[" + std::to_string(*entry) + "][mA]";
    return texts(*number);
}

} // namespace

std::size_t DisplayWidth(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Padded(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t shown = DisplayWidth(text);
    if (shown < width)
        padded.append(width - shown, ' ');
    return padded;
}

std::string RegisterHeading(int address, const Texts& texts) {
    const std::string title = RegisterTitle(address, texts);
    return "[" + std::to_string(address) + "]" + (title.empty() ? "" : " " + title);
}

std::string DeviceJson(const std::string& port, const DeviceEntry& device) {
    return JsonObject()
        .Add("port", port)
        .Add("slave", device.slaveAddress)
        .Add("baud", device.baudRate)
        .Add("parity", ParityWord(device.parity))
        .Add("stop", StopBitsNumber(device.stopBits))
        .Text();
}

// ---- devices ----

DeviceWriter::DeviceWriter(Session& session) : m_session(session) {}

void DeviceWriter::Begin() {
    const Texts& texts = m_session.Text();
    const std::vector<std::string> headings = {texts(10002), texts(10003), texts(10004),
                                               texts(10005), texts(10006)};
    switch (m_session.Call().format) {
    case Format::Table: {
        const std::size_t parity =
            std::max({DisplayWidth(texts.ParityName(0)), DisplayWidth(texts.ParityName(2)),
                      DisplayWidth(texts.ParityName(3))});
        const std::size_t widths[] = {3, m_session.Call().port.name.size(), 6, parity, 1};
        for (std::size_t i = 0; i < headings.size(); ++i)
            m_widths.push_back(std::max(DisplayWidth(headings[i]), widths[i]));
        m_session.Print(Row(headings));
        break;
    }
    case Format::Csv:
        m_session.Print(JoinedBy(headings, ';'));
        break;
    case Format::Json:
    case Format::JsonLines:
        break;
    }
}

std::string DeviceWriter::Row(const std::vector<std::string>& cells) const {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += i + 1 < cells.size() ? Padded(cells[i], m_widths[i]) + std::string(kGap) : cells[i];
    return line + '\n';
}

void DeviceWriter::Add(const DeviceEntry& device) {
    ++m_count;
    const std::string& port = m_session.Call().port.name;
    const std::vector<std::string> cells = {std::to_string(device.slaveAddress), port,
                                            std::to_string(device.baudRate),
                                            m_session.Text().ParityName(device.parity),
                                            std::to_string(StopBitsNumber(device.stopBits))};
    switch (m_session.Call().format) {
    case Format::Table:
        m_session.Print(Row(cells));
        break;
    case Format::Csv:
        m_session.Print(JoinedBy(cells, ';'));
        break;
    case Format::Json:
        m_json.push_back(DeviceJson(port, device));
        break;
    case Format::JsonLines:
        m_session.Print(DeviceJson(port, device) + "\n");
        break;
    }
}

void DeviceWriter::End(const std::string& extras) {
    if (m_session.Call().format == Format::Json) {
        std::string document = "{\"port\":" + JsonString(m_session.Call().port.name) +
                               ",\"found\":" + std::to_string(m_count) + extras + ",\"devices\":[";
        for (std::size_t i = 0; i < m_json.size(); ++i)
            document += (i ? "," : "") + m_json[i];
        m_session.Print(document + "]}\n");
    }
}

// ---- readings ----

ReadingWriter::ReadingWriter(Session& session) : m_session(session) {}

void ReadingWriter::Begin() {
    const Texts& texts = m_session.Text();
    const Invocation& call = m_session.Call();
    std::vector<std::string> headings = {texts(10040), texts(10041), texts(10042)};
    switch (call.format) {
    case Format::Table: {
        for (int address = call.start; address < call.start + call.count; ++address) {
            m_addresses.push_back(address);
            headings.push_back(RegisterHeading(address, texts));
        }
        // The error column is as wide as the longest error text.
        std::size_t error = DisplayWidth(headings[2]);
        for (const int text : {10058, 10060, 10061})
            error = std::max(error, DisplayWidth(texts(text)));
        error = std::max(error, DisplayWidth(texts(10059)) + 5);
        m_widths = {std::max<std::size_t>(DisplayWidth(headings[0]), 19),
                    std::max<std::size_t>(DisplayWidth(headings[1]), 3), error};
        for (std::size_t i = 3; i < headings.size(); ++i)
            m_widths.push_back(std::max(DisplayWidth(headings[i]), kValueWidth));
        m_session.Print(TableRow(headings));
        break;
    }
    case Format::Csv:
        // The export's columns: every register with a column, whatever the reading covers.
        for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
            headings.push_back(RegisterHeading(address, texts));
        m_session.Print(JoinedBy(headings, ';'));
        break;
    case Format::Json:
    case Format::JsonLines:
        break;
    }
}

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

void ReadingWriter::Add(const RegisterReading& reading) {
    const Invocation& call = m_session.Call();
    const ReplyEvaluation& reply = reading.reply;
    std::map<int, std::uint16_t> values(reply.registers.begin(), reply.registers.end());
    const std::string slave =
        reply.answeringSlave ? std::to_string(*reply.answeringSlave) : std::string();
    const std::string error = m_session.Text().ReplyError(reply);
    switch (call.format) {
    case Format::Table:
    case Format::Csv: {
        std::vector<std::string> cells = {ListTime(reading.time), slave, error};
        if (call.format == Format::Table) {
            for (const int address : m_addresses) {
                const auto value = values.find(address);
                cells.push_back(value == values.end()
                                    ? std::string()
                                    : FormatRegisterValue(address, value->second));
            }
            m_session.Print(TableRow(cells));
        } else {
            for (int address = kFirstColumnRegister; address < kRegisterCount; ++address) {
                const auto value = values.find(address);
                cells.push_back(value == values.end()
                                    ? std::string()
                                    : FormatRegisterValue(address, value->second));
            }
            m_session.Print(JoinedBy(cells, ';'));
        }
        break;
    }
    case Format::Json:
    case Format::JsonLines: {
        JsonObject registers;
        for (const auto& [address, value] : values)
            registers.Add(std::to_string(address), static_cast<long long>(value));
        JsonObject object;
        object.Add("time", IsoTime(reading.time))
            .Add("port", call.port.name)
            .Add("slave", call.device.slaveAddress)
            .Add("outcome", OutcomeWord(reply.status));
        if (reply.status != ReplyStatus::Accepted)
            object.Add("error", error);
        if (reply.errorCode)
            object.Add("error_code", static_cast<int>(*reply.errorCode));
        object.AddRaw("registers", registers.Text());
        if (call.format == Format::Json)
            m_json.push_back(object.Text());
        else
            m_session.Print(object.Text() + "\n");
        break;
    }
    }
}

void ReadingWriter::End() {
    if (m_session.Call().format != Format::Json)
        return;
    const Invocation& call = m_session.Call();
    std::string document = DeviceJson(call.port.name, call.device);
    document.pop_back(); // the device's members, then the readings
    document += ",\"readings\":[";
    for (std::size_t i = 0; i < m_json.size(); ++i)
        document += (i ? "," : "") + m_json[i];
    m_session.Print(document + "]}\n");
}

} // namespace koravin::cli

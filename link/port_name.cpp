/*
 * Turns the port names of a command line or a ports-folder file into a PortName, and a PortName
 * back into text. ParsePortName sorts text into a URL, a device path or a COM number. ParsePortUrl
 * picks the kind from the scheme and leaves the host, the port and the latency query to
 * ParseAuthority. ParsePortEntry drops a file's blank and comment lines and hands its one URL to
 * ParsePortUrl. Each parse returns either the PortName or a message led by the input in quotes,
 * and ToString always writes the port.
 */
#include "port_name.h"

#include <algorithm>
#include <charconv>

namespace koravin {

namespace {

// Only text is folded, A..Z by setting bit 0x20, so lowerCase must already be lower case:
// 'RFC2217' matches "rfc2217".
bool SameLetters(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a | 0x20 : a) == b; });
}

// A whole decimal number within [low, high], digits only.
std::optional<long> Number(std::string_view text, long low, long high) {
    // Digits are checked first because from_chars would take a leading '-'; empty text, signs and
    // spaces all fail here.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for long fails inside from_chars, and the range check turns a port of
    // 70000 (allowed 1..65535) into nullopt.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "': ";
}

// host:port after the scheme, and the query after '?'. A Modbus TCP gateway's port may be left
// out: it is 502 then.
std::variant<PortName, std::string> ParseAuthority(std::string_view whole, PortName name,
                                                   std::string_view rest) {
    const bool portOptional = name.kind == PortKind::ModbusTcp;
    std::string_view query;
    // The query is cut off first, so a ':' or ']' inside it is never taken as part of the host or
    // the port.
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return Quoted(whole) + "an IPv6 address needs its closing ']'";
        // host holds what is inside the brackets, zone included; ToString puts the brackets back.
        host = rest.substr(1, close - 1);
        // A link-local address names the interface it is reached through: [fe80::1%eth0].
        const std::string_view address = host.substr(0, host.find('%'));
        if (address.empty() || !std::all_of(address.begin(), address.end(), IsIpv6Character))
            return Quoted(whole) + "not an IPv6 address in the brackets";
        if (address.size() < host.size()) {
            const std::string_view zone = host.substr(address.size() + 1);
            if (zone.empty() || !std::all_of(zone.begin(), zone.end(), IsNameCharacter))
                return Quoted(whole) + "the interface after '%' is missing or not a name";
        }
        if (portOptional && close + 1 == rest.size())
            port = "502";
        else if (rest.substr(close + 1).size() < 1 || rest[close + 1] != ':')
            return Quoted(whole) + "the port is missing (host:port)";
        else
            port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos && !portOptional)
            return Quoted(whole) + "the port is missing (host:port)";
        host = rest.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view("502") : rest.substr(colon + 1);
        if (host.empty())
            return Quoted(whole) + "the host is missing (host:port)";
        // A ':' left in the host fails here, so an IPv6 address without brackets is refused.
        if (!std::all_of(host.begin(), host.end(), IsNameCharacter))
            return Quoted(whole) + "the host may hold letters, digits, '-', '.' and '_' only";
    }
    const auto number = Number(port, 1, 65535);
    if (!number)
        return Quoted(whole) + "the port must be a number from 1 to 65535";
    name.host = std::string(host);
    name.port = static_cast<std::uint16_t>(*number);

    if (query.empty() && whole.find('?') != std::string_view::npos)
        return Quoted(whole) + "nothing after '?' (latency=MS)";
    if (!query.empty()) {
        if (!query.starts_with("latency="))
            return Quoted(whole) + "the only parameter is latency=MS";
        const auto latency = Number(query.substr(8), 0, kLongestLatency.count());
        if (!latency)
            return Quoted(whole) + "latency must be 0 to 60000 ms";
        name.latency = std::chrono::milliseconds(*latency);
    }
    return name;
}

} // namespace

std::optional<int> ComNumberOfName(std::string_view name) {
    // Lengths 4 to 6 leave 'COM' and one to three digits. A '0' at index 3 rejects leading zeros
    // and COM0, so 'COM007' fails while 'com7' gives 7.
    if (name.size() < 4 || name.size() > 6 || !SameLetters(name.substr(0, 3), "com") ||
        name[3] == '0')
        return std::nullopt;
    // Letters and values past 254 fail here: 'COM255' gives nullopt.
    const auto number = Number(name.substr(3), kFirstComNumber, kLastComNumber);
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}

std::string ToString(const PortName& name) {
    switch (name.kind) {
    case PortKind::ComNumber:
        return "COM" + std::to_string(name.comNumber);
    case PortKind::Device:
        return name.device;
    case PortKind::Rfc2217:
    case PortKind::RawTcp:
    case PortKind::ModbusTcp:
        break;
    }
    std::string text = name.kind == PortKind::Rfc2217  ? "rfc2217://"
                       : name.kind == PortKind::RawTcp ? "tcp://"
                                                       : "mbtcp://";
    // Only an IPv6 host can hold ':', so its brackets come back: 'fe80::1%eth0' gives
    // '[fe80::1%eth0]'.
    text += name.host.find(':') != std::string::npos ? "[" + name.host + "]" : name.host;
    text += ":" + std::to_string(name.port);
    if (name.latency.count() != 0)
        text += "?latency=" + std::to_string(name.latency.count());
    return text;
}

std::variant<PortName, std::string> ParsePortUrl(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos)
        return Quoted(text) +
               "expected rfc2217://host:port, tcp://host:port or mbtcp://host[:port]";
    PortName name;
    const std::string_view scheme = text.substr(0, separator);
    if (SameLetters(scheme, "rfc2217"))
        name.kind = PortKind::Rfc2217;
    else if (SameLetters(scheme, "tcp"))
        name.kind = PortKind::RawTcp;
    else if (SameLetters(scheme, "mbtcp"))
        name.kind = PortKind::ModbusTcp;
    else
        return Quoted(text) + "the scheme must be rfc2217://, tcp:// or mbtcp://";
    return ParseAuthority(text, std::move(name), text.substr(separator + 3));
}

std::variant<PortName, std::string> ParsePortEntry(std::string_view content) {
    // Editors on some systems start a UTF-8 file with its byte-order mark.
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::optional<PortName> url;
    while (!content.empty()) {
        // find gives npos on a last line without a newline, and min clamps that to the text's
        // size.
        const std::size_t end = std::min(content.find('\n'), content.size());
        std::string_view line = content.substr(0, end);
        // end + 1 drops the newline as well; min keeps a last line without a newline from removing
        // past the end.
        content.remove_prefix(std::min(end + 1, content.size()));
        // Carriage returns count as blank, so files with CRLF line ends parse the same as others.
        while (!line.empty() && blank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && blank(line.back()))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // Comments and blank lines after the URL are fine; only a second URL line is refused.
        if (url)
            return Quoted(line) + "a second line after the URL (one URL per entry)";
        auto parsed = ParsePortUrl(line);
        if (std::holds_alternative<std::string>(parsed))
            return parsed;
        url = std::get<PortName>(std::move(parsed));
    }
    if (!url)
        return std::string("the entry holds no URL, only comments or blank lines");
    return *std::move(url);
}

std::variant<PortName, std::string> ParsePortName(std::string_view text) {
    // '://' is checked first, so a text that holds it is only ever read as a URL.
    if (text.find("://") != std::string_view::npos)
        return ParsePortUrl(text);
    PortName name;
    if (text.starts_with('/')) {
        name.kind = PortKind::Device;
        // A leading '/' is all a device path is checked for; the rest is kept as written.
        name.device = std::string(text);
        return name;
    }
    if (const auto number = ComNumberOfName(text)) {
        // kind stays at its default, PortKind::ComNumber.
        name.comNumber = *number;
        return name;
    }
    return Quoted(text) +
           "expected COM1 to COM254, a device path such as /dev/ttyUSB0, rfc2217://host:port, "
           "tcp://host:port or mbtcp://host[:port]";
}

} // namespace koravin

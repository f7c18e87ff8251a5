/*
 * Writes and reads the register window's configuration text. WriteConfiguration emits the three
 * blocks with fixed keys. Reading goes through ReadConfigurationTokens, which turns the blocks
 * into one flat token list whose positions are fixed for a well-formed file.
 * InterpretConfiguration then checks where each block's closing "#End" landed before taking values
 * at fixed indexes. Keys are never read, so only the count and order of values matter.
 */
#include "configuration_file.h"

#include "link/number_text.h"

#include <algorithm>
#include <charconv>

namespace koravin {

namespace {

// The header, in Windows-1252 ("ü" is 0xFC, "ä" 0xE4).
constexpr std::string_view kHeader = "***Bezeichner und Werte durch '=' abtrennen***\n"
                                     "***Werte m\xfc"
                                     "ssen zwischen #(...) und #End stehen***\n"
                                     "***Reihenfolge und Anzahl der Werte darf nicht ver\xe4"
                                     "ndert werden***\n";
// Each help text is written before its block's marker, so the "=" signs in its lines lie before a
// marker or after the previous "#End" and are never taken as values.
constexpr std::string_view kWriteHelp = "\nSlaveadresse:\t\t1-248\n"
                                        "Baudrate:\t\t0=4800 1=9600 2=19200 3=57600 4=115200\n"
                                        "Parity:\t\t\t0=no 1=even 2=odd\n"
                                        "Stop Bit:\t\t0=1Bit 1=2Bit\n"
                                        "Wandlerfaktor:\t\t1-10\n";
constexpr std::string_view kReadHelp = "\nStartAdresse:\t\t0-76\n"
                                       "RegisterAnzahl:\t\t1-77\n"
                                       "Timer:\t\t\t500-unsigned int\n"
                                       "m_ctrlZyklischesSenden:\t0=unchecked 1=checked\n";
constexpr std::string_view kOtherHelp = "\nSpaltenreihenfolge:\t{0,1,2,3,(...),72,73,74}\n"
                                        "Spaltenbreite:\t\t{}\n";

constexpr std::string_view kEnd = "#End";
constexpr std::string_view kArrayStart = "#ArrayStart";
constexpr std::string_view kArrayEnd = "#ArrayEnd";

// Positions in the token list of a file as written: five write values, four read values, then
// the two arrays of the other block.
constexpr std::int64_t kWriteEnd = 6;
// Traced for a complete file: "#Write" is token 0, its values 1–5 and its "#End" 6; "#Read" is 7,
// its values 8–11 and its "#End" 12; "#Other" is 13 and "#ArrayStart" 14.
constexpr std::int64_t kReadEnd = 12;
constexpr std::size_t kFirstOrder = 15;
// The order array fills tokens 15–90 and its "#ArrayEnd" is 91, so the width array's "#ArrayStart"
// is 15 + 76 + 1 = 92, its widths 93–168, its "#ArrayEnd" 169 and the block's "#End" 170.
constexpr std::size_t kWidthArrayStart = kFirstOrder + kConfigurationColumns + 1;
constexpr std::size_t kFirstWidth = kWidthArrayStart + 1;
constexpr std::int64_t kOtherEnd = kFirstWidth + kConfigurationColumns + 1;

void AppendNumber(std::string& out, int value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AppendLine(std::string& out, std::string_view key, int value) {
    out += key;
    out += " = ";
    AppendNumber(out, value);
    out += '\n';
}

void AppendArray(std::string& out, const std::array<int, kConfigurationColumns>& numbers) {
    out += '{';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendNumber(out, numbers[i]);
    }
    out += '}';
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

class TokenList {
public:
    // keep caps how many tokens are stored, while count goes on for every token, so block
    // positions stay true past the cap even though tokens.size() may be smaller than count.
    TokenList(ConfigurationTokens& result, std::size_t keep) : m_result(result), m_keep(keep) {}

    std::int64_t Count() const { return static_cast<std::int64_t>(m_result.count); }

    void Append(std::string_view token) {
        if (m_result.count < m_keep)
            m_result.tokens.push_back(token);
        ++m_result.count;
    }

    // One value: an array's parts between "{" and its first "}", or the value itself.
    void AppendValue(std::string_view value) {
        if (value.empty() || value.front() != '{') {
            Append(value);
            return;
        }
        // A "{" without any "}" gives empty content, as does "{}", and such a value adds no token
        // at all, not even an empty one.
        const std::size_t close = value.find('}');
        const std::string_view content =
            close == std::string_view::npos ? std::string_view() : value.substr(1, close - 1);
        if (content.empty())
            return;
        Append(kArrayStart);
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = content.find(',', from);
            // Parts are not trimmed and empty parts stay: "{3,,4}" adds "#ArrayStart", "3", "",
            // "4", "#ArrayEnd". For the last part comma is npos and substr takes the rest.
            Append(content.substr(from, comma - from));
            if (comma == std::string_view::npos)
                break;
            from = comma + 1;
        }
        Append(kArrayEnd);
    }

private:
    ConfigurationTokens& m_result;
    std::size_t m_keep;
};

std::int64_t ReadBlock(std::string_view text, std::string_view marker, TokenList& list) {
    // Each marker is searched from the start of the text, so a block is found wherever it stands
    // and only its first occurrence counts.
    const std::size_t start = text.find(marker);
    if (start == std::string_view::npos)
        return kBlockMissing;
    const std::size_t end = text.find(kEnd, start);
    std::size_t equals = text.find('=', start);
    if (end == std::string_view::npos || equals == std::string_view::npos || equals >= end)
        return kBlockWithoutValues;
    list.Append(marker);
    // An "=" belongs to the block while the character after it lies before the "#End"; its value
    // runs to the line feed, which may lie beyond the "#End".
    while (equals != std::string_view::npos && equals + 1 < end) {
        const std::size_t lineFeed = text.find('\n', equals + 1);
        if (lineFeed == std::string_view::npos) {
            list.AppendValue(text.substr(equals + 1, 0)); // empty, where it would begin
            break;
        }
        list.AppendValue(Trimmed(text.substr(equals + 1, lineFeed - equals - 1)));
        equals = text.find('=', lineFeed);
    }
    // The result is the index of the "#End" about to be appended. For example, a write block with
    // five values, read first, gives 0 + 5 + 1 = 6.
    const std::int64_t position = list.Count();
    list.Append(kEnd);
    return position;
}

// The integers of the tokens from `first` up to the next "#ArrayEnd"; none unless they are the
// 76 numbers of an array that begins at `first`.
std::optional<std::array<int, kConfigurationColumns>> ColumnArray(const ConfigurationTokens& read,
                                                                  std::size_t first) {
    const auto& tokens = read.tokens;
    // Callers pass 15 or 93, so first - 1 is the array's "#ArrayStart" slot. Both end slots must
    // hold markers, and the loop rejects any "#ArrayEnd" between them, so a shorter array cannot
    // borrow a later array's end.
    if (first + kConfigurationColumns >= tokens.size() || tokens[first - 1] != kArrayStart ||
        tokens[first + kConfigurationColumns] != kArrayEnd)
        return std::nullopt;
    std::array<int, kConfigurationColumns> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string_view token = tokens[first + i];
        if (token == kArrayEnd)
            return std::nullopt;
        numbers[i] = ParseNumberText(token);
    }
    return numbers;
}

// Values after the two arrays (a colleague's note) leave the layout whole and are not looked at.
std::optional<ColumnLayout> Layout(const ConfigurationTokens& read) {
    if (read.blockResults[2] < kOtherEnd)
        return std::nullopt;
    const auto order = ColumnArray(read, kFirstOrder);
    const auto widths = ColumnArray(read, kFirstWidth);
    if (!order || !widths)
        return std::nullopt;
    std::array<bool, kConfigurationColumns> seen{};
    // Seventy-six values, each in 0–75 and none repeated, make the order a permutation of all
    // columns.
    for (const int column : *order) {
        if (column < 0 || column >= kConfigurationColumns || seen[column])
            return std::nullopt;
        seen[column] = true;
    }
    ColumnLayout layout;
    layout.order = *order;
    // For example, -1 becomes 65535 and 70000 becomes 4464.
    std::transform(widths->begin(), widths->end(), layout.widths.begin(), [](int width) {
        return static_cast<int>(static_cast<unsigned>(width) & 0xFFFF);
    });
    return layout;
}

} // namespace

std::string WriteConfiguration(const ConfigurationValues& values) {
    std::string out;
    out.reserve(2048);
    out += kHeader;
    out += kWriteHelp;
    out += "\n#Write\n";
    AppendLine(out, "Slaveadresse", values.settings.slaveAddress);
    AppendLine(out, "Baudrate", values.settings.baudIndex);
    AppendLine(out, "Parity", values.settings.parityIndex);
    AppendLine(out, "StopBit", values.settings.stopBitsRadio);
    AppendLine(out, "Wandlerfaktor", values.settings.conversionFactor);
    out += "#End\n";
    out += kReadHelp;
    out += "\n#Read\n";
    AppendLine(out, "StartAddress", values.reading.startAddress);
    AppendLine(out, "RegisterCount", values.reading.registerCount);
    AppendLine(out, "Timer:", values.reading.cyclePeriod);
    AppendLine(out, "m_ctrlZyklischesSenden:", values.reading.cyclic);
    out += "#End\n";
    out += kOtherHelp;
    out += "\n#Other\nSpaltenreihenfolge = ";
    AppendArray(out, values.columns.order);
    out += "\nSpaltenbreite = ";
    AppendArray(out, values.columns.widths);
    out += "\n#End\n";
    return out;
}

ConfigurationTokens ReadConfigurationTokens(std::string_view text, std::size_t keep) {
    ConfigurationTokens result;
    // Blocks are read in marker order into one shared list, so each block's positions continue
    // from the tokens before it.
    TokenList list(result, keep);
    for (std::size_t block = 0; block < kBlockMarkers.size(); ++block)
        result.blockResults[block] = ReadBlock(text, kBlockMarkers[block], list);
    return result;
}

LoadedConfiguration InterpretConfiguration(std::string_view text) {
    // Nothing beyond the closing "#End" of a complete file is ever looked at.
    const ConfigurationTokens read =
        ReadConfigurationTokens(text, static_cast<std::size_t>(kOtherEnd) + 1);
    LoadedConfiguration loaded;
    loaded.blockResults = read.blockResults;
    // A write position other than 6 means the block is missing, value-less or has other than five
    // values, and then nothing at all is applied.
    if (read.blockResults[0] != kWriteEnd)
        return loaded;
    auto& settings = loaded.settings.emplace();
    for (std::size_t i = 0; i < settings.size(); ++i)
        settings[i] = read.tokens[1 + i];
    if (read.blockResults[1] != kReadEnd)
        return loaded;
    auto& reading = loaded.reading.emplace();
    for (std::size_t i = 0; i < reading.size(); ++i)
        reading[i] = read.tokens[kWriteEnd + 2 + i];
    // A missing (-1) or value-less (-2) other block leaves the columns empty without marking them
    // damaged.
    if (read.blockResults[2] <= 0)
        return loaded;
    loaded.columns = Layout(read);
    loaded.columnsDamaged = !loaded.columns;
    return loaded;
}

} // namespace koravin

#pragma once

#include "bus/settings_values.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koravin {

// The register window's configuration file: a text of the window's settings in three blocks,
// "#Write" (the five device settings), "#Read" (the reading parameters) and "#Other" (the column
// layout of the register list), each closed by "#End", with a comment header and help lines
// around them. Windows-1252, bare line feeds, every number written with "%i".

constexpr int kConfigurationColumns = 76;

// The reading parameters as the read block's controls hold them.
struct ReadingParameters {
    int startAddress = 0;
    int registerCount = 0;
    int cyclePeriod = 0; // milliseconds
    int cyclic = 0;      // 0 unchecked, 1 checked
};

// For each display position, from left to right: the column shown there and its width in pixels.
struct ColumnLayout {
    std::array<int, kConfigurationColumns> order{};
    std::array<int, kConfigurationColumns> widths{};
};

struct ConfigurationValues {
    SettingsValues settings;
    ReadingParameters reading;
    ColumnLayout columns;
};

// The whole file as it is written.
std::string WriteConfiguration(const ConfigurationValues& values);

// The blocks in the order the reader takes them, and the block results besides the position of
// the block's closing "#End" token.
constexpr std::array<std::string_view, 3> kBlockMarkers = {"#Write", "#Read", "#Other"};
constexpr std::int64_t kBlockMissing = -1;       // the marker is nowhere in the text
constexpr std::int64_t kBlockWithoutValues = -2; // no "=" between the marker and its "#End"

// The reader's flat token list: each found block's marker, its values (an array value as
// "#ArrayStart", its comma-separated parts, "#ArrayEnd") and "#End". The tokens are views into
// the text that was read, or into fixed marker texts.
struct ConfigurationTokens {
    std::vector<std::string_view> tokens; // the first `keep` tokens only
    std::size_t count = 0;                // all tokens, also those not kept
    std::array<std::int64_t, 3> blockResults{};
};

// Builds the token list: for each marker its first occurrence, the first "#End" after it, and
// every value after an "=" whose next character lies before that "#End" (up to the line feed,
// trimmed). Keys and lines without "=" are never looked at. Only the first `keep` tokens are
// stored, so that no file, however long, makes the list grow beyond what is used.
ConfigurationTokens
ReadConfigurationTokens(std::string_view text,
                        std::size_t keep = std::numeric_limits<std::size_t>::max());

// What a file gives the window, as far as it may be applied: the write block only with exactly
// five values, the read block only after it and with exactly four, the column layout only after
// both. Value texts are the file's bytes (Windows-1252).
struct LoadedConfiguration {
    std::array<std::int64_t, 3> blockResults{};
    std::optional<std::array<std::string, 5>> settings;
    std::optional<std::array<std::string, 4>> reading;
    // The layout, when the other block begins with two arrays, the order of all 76 columns (each
    // exactly once) and 76 widths; values after them do not matter. Widths are the low 16 bits
    // of their numbers.
    std::optional<ColumnLayout> columns;
    // The other block was reached and has values, but they are no such layout.
    bool columnsDamaged = false;
};

LoadedConfiguration InterpretConfiguration(std::string_view text);

} // namespace koravin

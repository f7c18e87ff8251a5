// The configuration file reader on any bytes: it gives a token list and block results that agree
// with each other, every value token lies inside the input, and what may be applied follows from
// them. AddressSanitizer catches any read past the input.
#include "device/files/configuration_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace koravin;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool IsMarker(std::string_view token) {
    return token == "#End" || token == "#ArrayStart" || token == "#ArrayEnd" ||
           std::find(kBlockMarkers.begin(), kBlockMarkers.end(), token) != kBlockMarkers.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigurationTokens read = ReadConfigurationTokens(text);
    Check(read.count == read.tokens.size());
    for (const std::string_view token : read.tokens)
        Check(IsMarker(token) ||
              (token.data() >= text.data() && token.data() + token.size() <= text.data() + size));
    std::int64_t previousEnd = -1;
    for (std::size_t block = 0; block < kBlockMarkers.size(); ++block) {
        const std::int64_t result = read.blockResults[block];
        if (result < 0) {
            Check(result == kBlockMissing || result == kBlockWithoutValues);
            continue;
        }
        // The block's marker follows the previous block's "#End"; its own "#End" closes it.
        Check(result > previousEnd + 1);
        Check(read.tokens[static_cast<std::size_t>(previousEnd + 1)] == kBlockMarkers[block]);
        Check(read.tokens[static_cast<std::size_t>(result)] == "#End");
        previousEnd = result;
    }
    Check(static_cast<std::size_t>(previousEnd + 1) == read.count);

    const ConfigurationTokens kept = ReadConfigurationTokens(text, 20);
    Check(kept.blockResults == read.blockResults && kept.count == read.count &&
          std::equal(kept.tokens.begin(), kept.tokens.end(), read.tokens.begin()));

    const LoadedConfiguration loaded = InterpretConfiguration(text);
    Check(loaded.settings.has_value() == (read.blockResults[0] == 6));
    Check(loaded.reading.has_value() == (loaded.settings && read.blockResults[1] == 12));
    Check(!(loaded.columns && loaded.columnsDamaged));
    Check((loaded.columns || loaded.columnsDamaged) ==
          (loaded.reading && read.blockResults[2] > 0));
    if (loaded.columns) {
        std::array<int, kConfigurationColumns> order = loaded.columns->order;
        std::sort(order.begin(), order.end());
        for (int column = 0; column < kConfigurationColumns; ++column)
            Check(order[static_cast<std::size_t>(column)] == column);
        for (const int width : loaded.columns->widths)
            Check(width >= 0 && width <= 0xFFFF);
    }
    return 0;
}

// The judgement of the update tool's log on any bytes, read in chunks of every size, against the
// rule read literally on the whole log at once; no read may go past the log's end.
#include "bus/update_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

koravin::LogJudgement Reference(std::string_view log) {
    const std::size_t colon = log.rfind(':');
    std::string_view message = log;
    if (colon != std::string_view::npos)
        message = colon + 2 <= log.size() ? log.substr(colon + 2) : std::string_view();
    koravin::LogJudgement judgement;
    judgement.cut = message.size() > koravin::kShownMessageLimit;
    judgement.lastMessage = std::string(message.substr(0, koravin::kShownMessageLimit));
    judgement.succeeded =
        colon != std::string_view::npos && message == koravin::kUpdateSuccessMessage;
    return judgement;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size; the rest is the log.
    const std::size_t chunk = data[0] == 0 ? 4096 : data[0];
    const std::string_view log(reinterpret_cast<const char*>(data) + 1, size - 1);
    const koravin::LogJudgement judged = koravin::JudgeUpdateLog(
        log.size(),
        [log](std::uint64_t offset, char* buffer, std::size_t length) {
            if (offset > log.size() || length > log.size() - offset)
                std::abort();
            return log.copy(buffer, length, static_cast<std::size_t>(offset));
        },
        chunk);
    const koravin::LogJudgement expected = Reference(log);
    if (judged.succeeded != expected.succeeded || judged.lastMessage != expected.lastMessage ||
        judged.cut != expected.cut)
        std::abort();
    return 0;
}

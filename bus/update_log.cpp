#include "update_log.h"

#include "link/locked_file.h"

#include <algorithm>
#include <vector>

namespace koravin {

namespace {

// Where the last ':' stands, searched a chunk at a time from the end; `size` when there is none
// (or a read fails, which the caller sees by its own count).
std::uint64_t LastColon(std::uint64_t size, const ReadAt& read, std::size_t chunkSize) {
    std::vector<char> chunk(std::max<std::size_t>(chunkSize, 1));
    for (std::uint64_t end = size; end > 0;) {
        const std::uint64_t begin = end - std::min<std::uint64_t>(end, chunk.size());
        const auto length = static_cast<std::size_t>(end - begin);
        if (read(begin, chunk.data(), length) != length)
            return size;
        for (std::size_t i = length; i-- > 0;) {
            if (chunk[i] == ':')
                return begin + i;
        }
        end = begin;
    }
    return size;
}

} // namespace

LogJudgement JudgeUpdateLog(std::uint64_t size, const ReadAt& read, std::size_t chunkSize) {
    const std::uint64_t colon = LastColon(size, read, chunkSize);
    // Past the colon and the character behind it; without a colon the whole log.
    const std::uint64_t start = colon == size ? 0 : std::min(colon + 2, size);
    const std::uint64_t length = size - start;

    LogJudgement judgement;
    const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, kShownMessageLimit));
    judgement.lastMessage.resize(kept);
    judgement.lastMessage.resize(read(start, judgement.lastMessage.data(), kept));
    judgement.cut = kept < length;
    // The tool writes its success behind its name and a colon: without one it never spoke.
    judgement.succeeded =
        colon != size && !judgement.cut && judgement.lastMessage == kUpdateSuccessMessage;
    return judgement;
}

LogJudgement JudgeUpdateLog(std::string_view log) {
    return JudgeUpdateLog(log.size(), [log](std::uint64_t offset, char* buffer, std::size_t size) {
        if (offset >= log.size())
            return std::size_t{0};
        return log.copy(buffer, size, static_cast<std::size_t>(offset));
    });
}

LogReading ReadUpdateLog(const std::string& path) {
    LogReading reading;
    // The tool refuses a log name that is a link or no plain file, so such a thing there is not
    // its log: what it says must not count. Opening does not wait (a FIFO would wait for a
    // writer), and is refused while the tool still holds its log.
    LockedFile log;
    reading.error =
        log.Open(path, LockedFile::Access::Read, {.plainOnly = true, .followLinks = false});
    if (reading.error != 0)
        return reading;
    int readError = 0;
    const ReadAt read = [&log, &readError](std::uint64_t offset, char* buffer, std::size_t length) {
        std::size_t done = 0;
        if (const int error = log.ReadAt(offset, buffer, length, done))
            readError = error;
        return done;
    };
    reading.judgement = JudgeUpdateLog(log.SizeWhenOpened(), read);
    reading.error = readError;
    return reading;
}

} // namespace koravin

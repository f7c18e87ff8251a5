#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace koravin {

// The update tool's last word: the text after the last ':' of its log and the one character
// behind that colon (normally a blank), to the end of the log. A log without any ':' is its own
// last message and never a success. Only "Operation completed successfully\r\n", byte for
// byte, behind a colon means success.
constexpr std::string_view kUpdateSuccessMessage = "Operation completed successfully\r\n";
// The most of a last message that is kept to be shown; a longer one is cut there.
constexpr std::size_t kShownMessageLimit = 1024;

struct LogJudgement {
    bool succeeded = false;
    std::string lastMessage; // its bytes as read, at most kShownMessageLimit of them
    bool cut = false;        // the last message was longer
};

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it read (fewer only at
// the end or on a failure).
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;

// Judges a log of `size` bytes through `read`, a chunk at a time from its end: a huge log is
// never held in memory, and nothing past `size` is asked for.
LogJudgement JudgeUpdateLog(std::uint64_t size, const ReadAt& read, std::size_t chunkSize = 4096);
LogJudgement JudgeUpdateLog(std::string_view log);

struct LogReading {
    int error = 0; // 0, or the errno of the failed open, lock or read
    LogJudgement judgement;
};

// Opens the log with no sharing (refused with EWOULDBLOCK while the tool still holds it),
// judges it and closes it. A link at the log's name is refused (ELOOP), and so is anything but a
// plain file (a folder EISDIR, anything else EINVAL).
LogReading ReadUpdateLog(const std::string& path);

} // namespace koravin

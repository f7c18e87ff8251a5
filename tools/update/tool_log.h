#pragma once

#include "link/locked_file.h"

#include <string>
#include <string_view>

namespace koravin::update {

// The update tool's log: one line per message, "<YYYY-MM-DD hh:mm:ss.mmm> ezbl_comm: <message>"
// in local time with CRLF, each written at once. The tool holds the log with no sharing for its
// whole run (link/locked_file.h), so a reader that asks for the same cannot take it for finished
// while the tool still writes. The last message is the outcome: "Operation completed successfully"
// or what went wrong; a reader takes the text after the last colon, so outcome messages hold none.
class ToolLog {
public:
    ToolLog() = default;
    ~ToolLog();
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    // Creates the log (or appends to an existing one) and locks it. 0 or the errno: ELOOP when
    // the name is a symbolic link, EINVAL when it is no plain file (a folder, a pipe, a device).
    int Open(const std::string& path);
    void Write(std::string_view message);
    void Close();

private:
    LockedFile m_file;
};

// The line for a message at the clock's time (Now() of the link).
std::string LogLine(std::string_view message);

} // namespace koravin::update

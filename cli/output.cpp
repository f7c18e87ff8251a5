/*
 * Results go to stdout, and messages and a single progress line go to stderr. Before either stream
 * is written, the progress line is erased with a carriage return and an erase-to-end-of-line
 * sequence; afterwards the saved line is drawn again below the new text. A broken pipe sets the
 * closed flag, and any other stdout error is kept. Either one stops every later Write.
 */
#include "output.h"

#include <cerrno>
#include <unistd.h>

namespace koravin::cli {

namespace {
// Every byte, going on after a partial write; 0, or the errno of the failure.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            // A signal that interrupts before any byte is sent is retried; a partial count only
            // trims what is left.
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}
} // namespace

Output::Output() : m_progressOnTerminal(isatty(STDERR_FILENO) == 1) {}

bool Output::Write(std::string_view text) {
    // The first failure stays recorded, so later text cannot be half-printed after it.
    if (m_closed || m_failure != 0)
        return false;
    const bool shown = !m_progress.empty();
    if (shown)
        ClearProgressLine();
    // Only stdout's error is judged; stderr writes here and in Message discard their result.
    if (const int error = WriteAll(STDOUT_FILENO, text); error == EPIPE)
        m_closed = true; // the reader has gone (SIGPIPE is ignored)
    else
        m_failure = error;
    if (shown)
        WriteAll(STDERR_FILENO, m_progress);
    return !m_closed && m_failure == 0;
}

void Output::Message(std::string_view text) {
    if (!m_progress.empty())
        ClearProgressLine();
    WriteAll(STDERR_FILENO, text);
    // Empty text still gets a newline, which prints a blank line.
    if (text.empty() || text.back() != '\n')
        WriteAll(STDERR_FILENO, "\n");
    if (!m_progress.empty())
        WriteAll(STDERR_FILENO, m_progress);
}

void Output::Progress(std::string_view line) {
    // When stderr is no terminal, m_progress stays empty, so Write and Message never erase or
    // redraw.
    if (!m_progressOnTerminal || line == m_progress)
        return;
    ClearProgressLine();
    m_progress = line;
    WriteAll(STDERR_FILENO, m_progress);
}

void Output::EndProgress() {
    if (m_progress.empty())
        return;
    ClearProgressLine();
    m_progress.clear();
}

void Output::ClearProgressLine() {
    WriteAll(STDERR_FILENO, "\r\033[K");
}

} // namespace koravin::cli

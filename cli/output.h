#pragma once

#include <string>
#include <string_view>

namespace koravin::cli {

// Where the command line prints: the results on stdout, messages and progress on stderr.
// Progress is shown only where stderr is a terminal, on one line that results and messages
// push down. A closed stdout (a pipe whose reader has gone) is noted once and ends the printing
// quietly; any other failure to write (a full disk) is kept with its errno.
class Output {
public:
    Output();

    // Writes the text to stdout at once; false once stdout has gone or failed.
    bool Write(std::string_view text);
    bool Closed() const { return m_closed; }
    // The errno of a failed write other than a closed pipe, else 0.
    int Failure() const { return m_failure; }

    void Message(std::string_view text); // to stderr, with a line break if it has none
    void Progress(std::string_view line);
    void EndProgress();

    bool ProgressShown() const { return m_progressOnTerminal; }

private:
    void ClearProgressLine();

    bool m_progressOnTerminal = false;
    bool m_closed = false;
    int m_failure = 0;
    std::string m_progress; // the progress line shown now
};

} // namespace koravin::cli

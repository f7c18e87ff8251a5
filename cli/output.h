#pragma once

#include <string>
#include <string_view>

namespace koravin::cli {

// Where the command line prints: the results on stdout, messages and progress on stderr.
// Progress is shown only where stderr is a terminal, on one line that results and messages
// push down. A closed stdout (a pipe whose reader has gone) is noted once and ends the printing
// quietly.
class Output {
public:
    Output();

    // Writes the text to stdout at once; false once stdout has gone.
    bool Write(std::string_view text);
    bool Closed() const { return m_closed; }

    void Message(std::string_view text); // to stderr, with a line break if it has none
    void Progress(std::string_view line);
    void EndProgress();

    bool ProgressShown() const { return m_progressOnTerminal; }

private:
    void ClearProgressLine();

    bool m_progressOnTerminal = false;
    bool m_closed = false;
    std::string m_progress; // the progress line shown now
};

} // namespace koravin::cli

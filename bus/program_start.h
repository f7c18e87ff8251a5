#pragma once

#include <string>
#include <vector>

namespace koravin {

// Another program as it is to be started: each argument reaches it as it is (never through a
// shell), in the working directory.
struct ProgramCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;
};

// How starting a program went.
struct ProgramStart {
    bool started = false;
    std::string errorText; // when not started: the system's message for the failure
};

// Starts the program on its own and does not wait for it: it outlives the tool, and no
// descriptor of the tool's (a port, a log) is handed down to it.
ProgramStart StartProgramDetached(const ProgramCommand& command);

} // namespace koravin

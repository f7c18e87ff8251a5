#pragma once

// A program that reads a FIFO, started as a technician starts a live view of a recording
// (tshark -r FIFO), or one that opens it and never reads; its output goes nowhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace koravin::test {

class FifoReader {
public:
    // The command with its arguments, run without a shell.
    explicit FifoReader(const std::vector<std::string>& command) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : command)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Ends the reader (SIGKILL) if it still runs.
    ~FifoReader() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // A reader that opens the FIFO and never reads.
    static std::vector<std::string> Stalling(const std::string& fifo) {
        return {"sh", "-c", "exec sleep 60 < \"$0\"", fifo};
    }

private:
    pid_t m_pid = -1;
};

} // namespace koravin::test

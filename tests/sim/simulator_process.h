#pragma once

// The simulator program for tests that run it on real ptys (KORAVIN_SIM_PROGRAM names it).

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace koravin::sim::test {

// Ends a child process with SIGTERM, with SIGKILL if it has not ended within 5 s; its exit status,
// or -1 if it did not end normally (or there was none: pid -1).
inline int EndProcess(pid_t pid) {
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            usleep(10'000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// koravin-sim serving its demo bus, or the devices given as --device specs, in a fresh ports
// directory that KORAVIN_PORTS names, with further arguments (--rfc2217 0, ...) where given; ended
// with SIGTERM and cleaned away however the test ends.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string>& devices = {},
                              const std::vector<std::string>& arguments = {}) {
        char pattern[] = "/tmp/koravin-sim-test.XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string errors = (dir_ / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string ports = (dir_ / "ports").string();
        // On the real-time scheduler where the machine lets it, as a device answers in time
        // however busy the computer is.
        std::vector<const char*> argv = {KORAVIN_SIM_PROGRAM, "--ports-dir", ports.c_str(),
                                         "--realtime"};
        for (const std::string& device : devices) {
            argv.push_back("--device");
            argv.push_back(device.c_str());
        }
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, KORAVIN_SIM_PROGRAM, &actions, nullptr,
                                        const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = out[0];
        if (spawned != 0)
            pid_ = -1;
        setenv("KORAVIN_PORTS", ports.c_str(), 1);
    }

    ~SimulatorProcess() {
        unsetenv("KORAVIN_PORTS");
        Stop();
        close(stdout_);
        std::filesystem::remove_all(dir_);
    }

    // True once the program has said "ready", waiting at most 10 s.
    bool Ready() {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd fd{stdout_, POLLIN, 0};
            char buffer[64];
            if (pid_ < 0 || poll(&fd, 1, 10'000) != 1)
                return false;
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text == "ready\n";
    }

    // Ends it with SIGTERM; its exit status, or -1 if it did not end normally within 5 s (it is
    // then killed).
    int Stop() {
        const int status = EndProcess(pid_);
        pid_ = -1;
        return status;
    }

    std::filesystem::path PortsDir() const { return dir_ / "ports"; }

    // What it wrote to stderr so far.
    std::string ErrorOutput() const {
        std::ifstream file(dir_ / "stderr");
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Stops (SIGSTOP) or resumes (SIGCONT) it, to line up what it finds when it next looks.
    void Signal(int signal) const {
        if (pid_ > 0)
            kill(pid_, signal);
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int stdout_ = -1;
};

} // namespace koravin::sim::test

// koravin-cli run as a process (KORAVIN_CLI_PROGRAM names it), its output taken apart.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace koravin::cli::test {

struct CliRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (std::size_t begin = 0; begin < out.size();) {
            const std::size_t end = out.find('\n', begin);
            lines.push_back(out.substr(begin, end - begin));
            begin = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    }
    nlohmann::json Json() const { return nlohmann::json::parse(out); }
    std::vector<nlohmann::json> JsonLines() const {
        std::vector<nlohmann::json> documents;
        for (const std::string& line : Lines())
            documents.push_back(nlohmann::json::parse(line));
        return documents;
    }
};

// Whether the text has the shape: '#' stands for a digit, '+' for a sign, any other character for
// itself.
inline bool HasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == '#'   ? c >= '0' && c <= '9'
                          : shape[i] == '+' ? c == '+' || c == '-'
                                            : c == shape[i];
        if (!fits)
            return false;
    }
    return true;
}

// What a test does while the program runs: called whenever stdout has grown and every 100 ms,
// with the pid, what came so far and the time since the start; true to close stdout's reading
// end (a reader that went away).
using Watch = std::function<bool(pid_t, const std::string& out, std::chrono::milliseconds)>;

// Runs koravin-cli with the arguments and waits at most 60 s for its end.
inline CliRun RunCli(const std::vector<std::string>& arguments, const Watch& watch = {}) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<const char*> argv = {KORAVIN_CLI_PROGRAM};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, KORAVIN_CLI_PROGRAM, &actions, nullptr,
                                    const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start koravin-cli");

    CliRun run;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(60);
    const auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
    };
    int outFd = out[0];
    int errFd = err[0];
    while ((outFd >= 0 || errFd >= 0) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) {
            if (watch && outFd >= 0 && watch(pid, run.out, since())) {
                close(outFd);
                outFd = -1;
            }
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? outFd : errFd;
            if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            (k == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            if (k == 0 && watch && watch(pid, run.out, since())) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10'000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace koravin::cli::test

// koravin-cli run as a process (KORAVIN_CLI_PROGRAM names it), its output taken apart, and every
// JSON output checked against the output schema (by python3-jsonschema: KORAVIN_SYSTEM_PYTHON
// runs KORAVIN_OUTPUT_VALIDATOR with KORAVIN_OUTPUT_SCHEMA).
#pragma once

#include <gtest/gtest.h>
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
    // The results of that type, from a json document or from JSON Lines.
    std::vector<nlohmann::json> Results(std::string_view type) const {
        std::vector<nlohmann::json> results;
        const auto take = [&](const nlohmann::json& result) {
            if (result["type"] == type)
                results.push_back(result);
        };
        if (out.starts_with("{\"type\":\"summary\"")) {
            const nlohmann::json document = Json();
            if (document.contains("results"))
                for (const nlohmann::json& result : document["results"])
                    take(result);
        } else
            for (const nlohmann::json& line : JsonLines())
                take(line);
        return results;
    }
    // The summary: a json document, or the last line of JSON Lines.
    nlohmann::json Summary() const {
        if (out.starts_with("{\"type\":\"summary\""))
            return Json();
        const auto lines = JsonLines();
        return lines.empty() ? nlohmann::json() : lines.back();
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

// The schema's validator, one process for the whole test program.
class OutputValidator {
public:
    static OutputValidator& Instance() {
        static OutputValidator validator;
        return validator;
    }

    // "ok", or what is wrong with the output.
    std::string Check(std::string_view kind, const std::string& text) {
        if (m_pid < 0)
            return "the validator did not start";
        const std::string request =
            std::string(kind) + " " + std::to_string(text.size()) + "\n" + text;
        if (!WriteAll(request))
            return "the validator has ended";
        std::string answer;
        char c = 0;
        while (read(m_answers, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }

private:
    OutputValidator() {
        int requests[2];
        int answers[2];
        if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, requests[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, answers[1], STDOUT_FILENO);
        const char* argv[] = {KORAVIN_SYSTEM_PYTHON, KORAVIN_OUTPUT_VALIDATOR,
                              KORAVIN_OUTPUT_SCHEMA, nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(requests[0]);
        close(answers[1]);
        m_requests = requests[1];
        m_answers = answers[0];
    }
    ~OutputValidator() {
        close(m_requests); // the validator ends at the end of its input
        close(m_answers);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool WriteAll(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = write(m_requests, bytes.data(), bytes.size());
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_requests = -1;
    int m_answers = -1;
};

// The JSON kind of output the arguments ask for ("json", "jsonl"; stdout is a pipe, so JSON Lines
// unless told otherwise), empty for text.
inline std::string JsonKind(const std::vector<std::string>& arguments) {
    std::string format = "jsonl";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--format" && i + 1 < arguments.size())
            format = arguments[i + 1];
        else if (arguments[i].starts_with("--format="))
            format = arguments[i].substr(9);
    }
    return format == "json" || format == "jsonl" ? format : std::string();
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
    bool outClosedEarly = false;
    while ((outFd >= 0 || errFd >= 0) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) {
            if (watch && outFd >= 0 && watch(pid, run.out, since())) {
                close(outFd);
                outFd = -1;
                outClosedEarly = true;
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
                outClosedEarly = true;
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
    // Every JSON output the program wrote whole is checked against the schema.
    if (const std::string kind = JsonKind(arguments);
        !kind.empty() && !outClosedEarly && !run.out.empty()) {
        EXPECT_EQ(OutputValidator::Instance().Check(kind, run.out), "ok") << run.out;
    }
    return run;
}

} // namespace koravin::cli::test

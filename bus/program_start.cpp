#include "program_start.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace koravin {

namespace {

// The system's message texts are short; a longer one is cut here.
constexpr std::size_t kLongestErrorText = 255;

ProgramStart Refused(int error) {
    std::string text = std::system_category().message(error);
    if (text.size() > kLongestErrorText)
        text.resize(kLongestErrorText);
    return {false, std::move(text)};
}

// Between fork and exec only calls that are safe there: no allocation, no locks.
[[noreturn]] void Fail(int reportTo) {
    const int error = errno;
    [[maybe_unused]] const auto written = write(reportTo, &error, sizeof error);
    _exit(127);
}

void CloseOnExecFromThree() {
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3, last = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The program starts with every signal as a program expects it: none blocked, none ignored,
// whatever the starter does with them (a command line that takes SIGINT through a signalfd, or
// ignores SIGPIPE). Safe between fork and exec.
void DefaultSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &standard, nullptr); // SIGKILL and SIGSTOP refuse, as they may
}

} // namespace

ProgramStart StartProgramDetached(const ProgramCommand& command) {
    // Everything the child needs is made before it exists.
    std::vector<char*> argv;
    std::string program = command.program;
    std::vector<std::string> arguments = command.arguments;
    argv.push_back(program.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const char* folder =
        command.workingDirectory.empty() ? nullptr : command.workingDirectory.c_str();

    // The grandchild reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return Refused(errno);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return Refused(error);
    }
    if (child == 0) {
        // The grandchild is the program: a process of its own session, nobody's child to wait
        // for, with none of the tool's descriptors.
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0)
            Fail(report[1]);
        if (grandchild > 0)
            _exit(0);
        CloseOnExecFromThree();
        DefaultSignals();
        if (folder && chdir(folder) != 0)
            Fail(report[1]);
        execvp(argv[0], argv.data());
        Fail(report[1]);
    }
    close(report[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error))
        return Refused(error);
    return {true, {}};
}

} // namespace koravin

/*
 * Guards against the command line using its own terminal as a bus, and gives a terminal back its
 * line settings after use, on POSIX. RestoringPort wraps another SerialPort. Its first Open while
 * the port is closed reads the device's termios through a separate descriptor, and each Close of
 * an open port writes them back, the destructor included. Every other call passes straight to the
 * wrapped port. IsOwnTerminal compares device numbers with /dev/tty and the standard descriptors,
 * then falls back to comparing session ids.
 */
#include "terminal_guard.h"

#include "link/port_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace koravin::cli {

namespace {

// The settings of the terminal at that path, read without changing anything.
std::optional<termios> SettingsOf(const std::string& path) {
    // O_NOCTTY keeps the open from making the terminal this process's controlling terminal.
    // O_NONBLOCK keeps the open from waiting for a modem's carrier.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios settings{};
    const bool read = tcgetattr(fd, &settings) == 0;
    close(fd);
    // A path that opens but is no terminal makes tcgetattr fail, so no settings are kept and a
    // later Close restores nothing.
    return read ? std::optional<termios>(settings) : std::nullopt;
}

class RestoringPort final : public SerialPort {
public:
    RestoringPort(std::unique_ptr<SerialPort> port, std::string path)
        : m_port(std::move(port)), m_path(std::move(path)) {}
    ~RestoringPort() override { Close(); }

    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override {
        // Only the first opening records the settings, because m_original stays set afterwards. A
        // reopen would otherwise capture the line settings this program had applied itself.
        if (!m_original && !m_port->IsOpen())
            m_original = SettingsOf(m_path);
        m_port->Open(portNumber, baudRate, parity, stopBits);
    }
    void Close() noexcept override {
        // This is read before closing, so settings are restored only when this call closed an open
        // port. The destructor's Close after an explicit Close then writes nothing a second time.
        const bool wasOpen = m_port->IsOpen();
        m_port->Close();
        if (!wasOpen || !m_original)
            return;
        // Once let go: the settings as they were before.
        const int fd = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // TCSANOW applies the old settings at once. The result is not checked, since Close is
            // noexcept.
            tcsetattr(fd, TCSANOW, &*m_original);
            close(fd);
        }
    }
    bool IsOpen() const noexcept override { return m_port->IsOpen(); }
    void Write(const ByteFrame& frame) override { m_port->Write(frame); }
    void PurgeInput() override { m_port->PurgeInput(); }
    std::uint32_t GetInputQueueLength() override { return m_port->GetInputQueueLength(); }
    std::uint8_t ReadByte() override { return m_port->ReadByte(); }
    std::chrono::milliseconds ExtraWait() const noexcept override { return m_port->ExtraWait(); }

private:
    std::unique_ptr<SerialPort> m_port;
    std::string m_path;
    std::optional<termios> m_original;
};

} // namespace

std::optional<std::string> DevicePathOf(const PortArgument& port) {
    if (!port.device.empty())
        return port.device;
    if (port.comNumber != 0)
        return DevicePathOfCom(port.comNumber);
    return std::nullopt;
}

bool IsOwnTerminal(const std::string& devicePath) {
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return false;
    struct stat controlling {};
    // An equal st_rdev means the same character device, whatever name the path gives it.
    if (stat("/dev/tty", &controlling) == 0 && device.st_rdev == controlling.st_rdev)
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat terminal {};
        if (isatty(fd) == 1 && fstat(fd, &terminal) == 0 && terminal.st_rdev == device.st_rdev)
            return true;
    }
    // The controlling terminal by whatever name, where the session has one.
    const int fd = open(devicePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A terminal whose session id equals this process's session is the controlling terminal under
    // another name.
    const bool own = isatty(fd) == 1 && tcgetsid(fd) == getsid(0);
    close(fd);
    return own;
}

std::unique_ptr<SerialPort> RestoringTerminalSettings(std::unique_ptr<SerialPort> port,
                                                      std::string devicePath) {
    return std::make_unique<RestoringPort>(std::move(port), std::move(devicePath));
}

} // namespace koravin::cli

/*
 * Carries out one invocation: it holds one bus engine per named port, a main loop that operations
 * post their callbacks to, and the output, per-port statuses and JSON summary. The calls go in
 * order: construct, Prepare, Start the operations, then Wait until every Start is matched by a
 * Finish or a signal or a failed stdout stops the run. End then closes the engines, stops the
 * capture and prints the summary. Statuses combine through WorstStatus, which ranks them by
 * kStatusOrder.
 */
#include "session.h"

#include "exit_status.h"
#include "terminal_guard.h"
#include "time_text.h"

#include "link/wait.h"

#include <algorithm>
#include <array>
#include <csignal>

namespace koravin::cli {

namespace {

// The statuses from the one that tells least to the one that tells most.
constexpr std::array<int, 7> kStatusOrder = {ExitStatus::Success,       ExitStatus::NoAnswer,
                                             ExitStatus::BadReply,      ExitStatus::UpdateFailed,
                                             ExitStatus::PortFailed,    ExitStatus::Other,
                                             ExitStatus::BadCommandLine};

// A status outside the list ranks 7, above every listed one. Two such statuses rank equal, so
// WorstStatus keeps the first of them.
int Rank(int status) {
    const auto* found = std::ranges::find(kStatusOrder, status);
    // A signal or a gone stdout ends everything: above all the others.
    return found == kStatusOrder.end() ? static_cast<int>(kStatusOrder.size())
                                       : static_cast<int>(found - kStatusOrder.begin());
}

// Update, and any value the switch does not name, reaches the final return and gives "update".
std::string_view CommandName(Command command) {
    switch (command) {
    case Command::Scan:
        return "scan";
    case Command::ExtendedScan:
        return "extended-scan";
    case Command::Identify:
        return "identify";
    case Command::Read:
        return "read";
    case Command::WriteSettings:
        return "write-settings";
    case Command::Restart:
        return "restart";
    case Command::Update:
        break;
    }
    return "update";
}

} // namespace

// Example: (NoAnswer, PortFailed) ranks 1 against 4 and gives PortFailed. On a tie, a is kept.
int WorstStatus(int a, int b) {
    return Rank(b) > Rank(a) ? b : a;
}

// Traffic monitor messages reach the output through the main loop rather than at once. The status
// and error vectors are indexed by port, so they are sized to the port count. A port with a device
// path is wrapped so that its terminal settings are restored.
Session::Session(const Invocation& invocation)
    : m_invocation(invocation), m_texts(invocation.language),
      m_traffic(invocation, m_texts,
                [this](std::string text) {
                    m_loop.Post([this, text = std::move(text)] { m_output.Message(text); });
                }),
      m_portStatus(invocation.ports.size(), ExitStatus::Success),
      m_portErrors(invocation.ports.size()) {
    for (std::size_t port = 0; port < invocation.ports.size(); ++port) {
        auto serial = MakePort(invocation.ports[port], invocation.extraWait);
        if (const auto device = DevicePathOf(invocation.ports[port]))
            serial = RestoringTerminalSettings(std::move(serial), *device);
        m_engines.push_back(std::make_unique<BusEngine>(std::move(serial)));
        if (m_traffic.Active())
            m_engines.back()->SetTransactionObserver(m_traffic.Observer(port));
    }
}

Session::~Session() {
    m_engines.clear(); // stops what runs, closes the ports; no callback comes after this
}

// The first port that is the command line's own terminal ends Prepare before any capture starts.
int Session::Prepare() {
    // The terminal the command line runs on would be left unusable, and carries no bus.
    for (const PortArgument& port : m_invocation.ports) {
        if (const auto device = DevicePathOf(port); device && IsOwnTerminal(*device)) {
            m_output.Message("koravin-cli: " + m_texts.Filled(10423, {port.name}));
            return ExitStatus::BadCommandLine;
        }
    }
    if (const std::string failure = m_traffic.StartCapture(); !failure.empty()) {
        m_output.Message("koravin-cli: " + failure);
        return ExitStatus::Other;
    }
    return ExitStatus::Success;
}

// The engines are cleared first so that no callback writes during the summary. A capture stop that
// reports trouble raises the status to Other, even when it gives no message.
int Session::End(int status) {
    m_engines.clear();
    std::string failure;
    if (m_traffic.StopCapture(failure)) {
        if (!failure.empty())
            m_output.Message("koravin-cli: " + failure);
        status = WorstStatus(status, ExitStatus::Other);
    }
    if (const int stopped = StopStatus())
        status = WorstStatus(status, stopped);
    PrintSummary(status);
    // A stdout that failed while the summary was written.
    if (const int stopped = StopStatus())
        status = WorstStatus(status, stopped);
    if (m_output.Failure() != 0 && !m_output.Closed())
        m_output.Message(
            "koravin-cli: " +
            m_texts.Filled(10410,
                           {SystemMessageOf(static_cast<std::uint32_t>(m_output.Failure()))}));
    return status;
}

// The stop request goes in before posting, so an operation started after a stop never runs
// unstopped. Each Start raises m_pending, which its Finish must lower. m_running keeps the
// operation so that StopRunning can reach it.
void Session::Start(std::shared_ptr<Operation> operation, std::size_t port,
                    std::optional<std::chrono::steady_clock::time_point> when) {
    operation->SetOwner(this);
    if (Stopping())
        operation->RequestStop();
    m_running.push_back(operation);
    ++m_pending;
    if (when)
        m_engines[port]->PostAt(*when, std::move(operation));
    else
        m_engines[port]->Post(std::move(operation));
}

// With nothing pending the loop is not run, since no Finish would quit it. The first signal is
// kept for StopStatus, and onSignal can return false to let the operations go on.
void Session::Wait(const SignalHandler& onSignal) {
    if (m_pending > 0) {
        m_loop.Run([&](int signal) {
            if (m_signal == 0)
                m_signal = signal;
            if (!onSignal || onSignal(signal))
                StopRunning();
        });
    }
    m_running.clear();
}

// Clamped at zero so that an extra Finish cannot drive the count negative; the last Finish quits
// the loop.
void Session::Finish() {
    if (--m_pending <= 0) {
        m_pending = 0;
        m_loop.Quit();
    }
}

// A failed write stops every running operation, since nobody reads the rest.
void Session::Print(std::string_view text) {
    if (!m_output.Write(text))
        StopRunning();
}

// JSON lines print each result at once, and JSON collects them for the summary. Table and CSV drop
// them.
void Session::Result(const JsonObject& result) {
    if (m_invocation.format == Format::JsonLines)
        Print(result.Text() + "\n");
    else if (m_invocation.format == Format::Json)
        m_results.push_back(result.Text());
}

// The value is raw JSON. Example: ("found", "3") appends ,"found":3, which PrintSummary puts
// inside the summary object.
void Session::AddToSummary(std::string_view key, std::string_view json) {
    m_summaryMembers += "," + JsonString(key) + ":" + std::string(json);
}

// The port keeps its worst status and its first non-empty error.
void Session::SetPortStatus(std::size_t port, int status, const std::string& error) {
    m_portStatus[port] = WorstStatus(m_portStatus[port], status);
    if (!error.empty() && m_portErrors[port].empty())
        m_portErrors[port] = error;
}

// The message goes to the output with extra appended. The JSON error drops trailing newlines, and
// the port's status becomes PortFailed, which is also returned.
int Session::ReportPortFailure(std::size_t port, const SerialError& failure,
                               std::string_view extra) {
    const std::string message = m_texts.SerialFailure(failure, Port(port).name);
    std::string text = "koravin-cli: " + message;
    if (!extra.empty())
        text += std::string(extra) + "\n";
    m_output.Message(text);
    std::string error = message;
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    JsonObject result;
    result.Add("type", "port")
        .Add("time", IsoTime(Now()))
        .Add("port", Port(port).name)
        .Add("state", "failed")
        .Add("outcome", "port_failure")
        .Add("error", error)
        .Add("errno", static_cast<long long>(failure.m_errorCode));
    Result(result);
    SetPortStatus(port, ExitStatus::PortFailed, error);
    return ExitStatus::PortFailed;
}

void Session::StopRunning() {
    for (const auto& operation : m_running)
        operation->RequestStop();
    for (const auto& engine : m_engines)
        engine->Withdraw(this);
}

// Signals come before a closed or failed stdout, so an interrupted run reports the interruption.
int Session::StopStatus() const {
    if (m_signal == SIGINT)
        return ExitStatus::Interrupted;
    if (m_signal == SIGTERM)
        return ExitStatus::Terminated;
    if (m_signal == SIGHUP)
        return ExitStatus::HungUp;
    if (m_output.Closed())
        return ExitStatus::OutputClosed;
    if (m_output.Failure() != 0)
        return ExitStatus::Other;
    return ExitStatus::Success;
}

// Only the JSON formats print a summary.
void Session::PrintSummary(int status) {
    if (m_invocation.format != Format::Json && m_invocation.format != Format::JsonLines)
        return;
    std::string ports;
    for (std::size_t port = 0; port < PortCount(); ++port) {
        JsonObject entry;
        entry.Add("port", Port(port).name).Add("status", m_portStatus[port]);
        if (!m_portErrors[port].empty())
            entry.Add("error", m_portErrors[port]);
        ports += (port ? "," : "") + entry.Text();
    }
    JsonObject summary;
    summary.Add("type", "summary")
        .Add("command", CommandName(m_invocation.command))
        .Add("status", status)
        .AddRaw("ports", "[" + ports + "]");
    std::string text = summary.Text();
    // Drops the object's closing brace so the summary members and results go inside it; the brace
    // comes back with the final Print.
    text.pop_back();
    text += m_summaryMembers;
    if (m_invocation.format == Format::Json) {
        text += ",\"results\":[";
        for (std::size_t i = 0; i < m_results.size(); ++i)
            text += (i ? "," : "") + m_results[i];
        text += "]";
    }
    Print(text + "}\n");
}

} // namespace koravin::cli

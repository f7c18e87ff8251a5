#include "session.h"

#include "exit_status.h"

#include <csignal>

namespace koravin::cli {

Session::Session(const Invocation& invocation)
    : m_invocation(invocation), m_texts(invocation.language),
      m_engine(std::make_unique<BusEngine>(MakePort(invocation.port))) {}

Session::~Session() {
    m_engine.reset(); // stops what runs, closes the port; no callback comes after this
}

void Session::Run(std::shared_ptr<Operation> operation,
                  std::optional<std::chrono::steady_clock::time_point> when) {
    m_running = operation;
    operation->SetOwner(this);
    if (m_signal != 0 || m_output.Closed())
        operation->RequestStop();
    if (when)
        m_engine->PostAt(*when, operation);
    else
        m_engine->Post(operation);
    m_loop.Run([this](int signal) {
        if (m_signal == 0)
            m_signal = signal;
        StopRunning();
    });
    m_running.reset();
}

void Session::Print(std::string_view text) {
    if (!m_output.Write(text))
        StopRunning();
}

void Session::StopRunning() {
    if (!m_running)
        return;
    m_running->RequestStop();
    m_engine->Withdraw(this);
}

int Session::StopStatus() const {
    if (m_signal == SIGINT)
        return ExitStatus::Interrupted;
    if (m_signal == SIGTERM)
        return ExitStatus::Terminated;
    if (m_output.Closed())
        return ExitStatus::OutputClosed;
    return ExitStatus::Success;
}

} // namespace koravin::cli

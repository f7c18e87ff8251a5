#include "bus_client.h"

#include "app/monitor/program_traffic.h"

#include "bus/device_commands.h"
#include "link/port_provider.h"

#include <QPointer>

namespace koravin {

void BusClient::Relay::Deliver(std::function<void()> call) {
    // Under the lock, so that the client cannot go between the check and the post; a call posted
    // before it went is discarded with it.
    const std::lock_guard lock(mutex);
    if (client)
        QMetaObject::invokeMethod(
            client,
            [this, call = std::move(call)] {
                // What the engine's thread wrote before it posted is visible here: the mutex
                // says so where Qt's own event queue would not tell a thread checker.
                { const std::lock_guard seen(mutex); }
                call();
            },
            Qt::QueuedConnection);
}

BusClient::BusClient(QObject* parent) : QObject(parent), m_relay(std::make_shared<Relay>()) {
    m_relay->client = this;
}

BusEngine& BusClient::Engine() {
    // Made with the first operation, so that the port comes from the provider in place then.
    if (!m_engine) {
        m_engine = std::make_unique<BusEngine>(CreatePort());
        // Every engine of the program records into the one ring the traffic monitor shows.
        m_engine->SetTransactionObserver(ProgramTrafficTap().Observer());
    }
    return *m_engine;
}

BusClient::~BusClient() {
    {
        const std::lock_guard lock(m_relay->mutex);
        m_relay->client = nullptr;
    }
    if (m_engine)
        m_engine->Withdraw(this);
    m_engine.reset();
}

void BusClient::Start(std::shared_ptr<Operation> operation) {
    if (m_busy++ == 0)
        emit busyChanged(true);
    Post(std::move(operation));
}

void BusClient::Post(std::shared_ptr<Operation> operation) {
    operation->SetOwner(this);
    Engine().Post(std::move(operation));
}

void BusClient::PostAt(std::chrono::steady_clock::time_point when,
                       std::shared_ptr<Operation> operation) {
    operation->SetOwner(this);
    Engine().PostAt(when, std::move(operation));
}

void BusClient::Withdraw() {
    if (m_engine)
        m_engine->Withdraw(this);
}

void BusClient::Release() {
    if (!m_engine)
        return;
    m_engine->Withdraw(this);
    m_engine->Post(std::make_shared<ClosePort>());
}

void BusClient::EndWork() {
    if (m_busy > 0 && --m_busy == 0)
        emit busyChanged(false);
}

void BusClient::RunFinishing(const std::function<void()>& handler) {
    EndWork();
    const QPointer<BusClient> alive(this);
    ++m_finishing;
    handler();
    if (!alive)
        return;
    if (--m_finishing == 0 && !IsBusy())
        emit freed();
}

} // namespace koravin

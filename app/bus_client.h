#pragma once

#include "bus/bus_engine.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace koravin {

// A window's bus: its own engine (and port) on a thread of its own. The window posts operations
// and gets what they report as calls on the GUI thread, in the order they were reported; once the
// client is gone (its window closed), nothing more reaches it. While an operation the technician
// started runs, the client is busy: the window shows it and starts no other bus work.
class BusClient : public QObject {
    Q_OBJECT

public:
    explicit BusClient(QObject* parent = nullptr);
    // Withdraws the client's work: the running operation stops at its next check, and the
    // engine lets the port go.
    ~BusClient() override;

    // An operation the technician started: busy until a handler made by Finishing has run.
    void Start(std::shared_ptr<Operation> operation);
    // Work beside the technician's (the cyclic reading): the client does not become busy.
    void Post(std::shared_ptr<Operation> operation);
    void PostAt(std::chrono::steady_clock::time_point when, std::shared_ptr<Operation> operation);
    // Drops what the client posted and stops its running operation.
    void Withdraw();
    // Withdraws the client's work and lets the port go once the running operation has stopped,
    // without waiting for either: another window can open the port right after.
    void Release();

    bool IsBusy() const { return m_busy > 0; }

    // A callback for an operation: runs `handler` on the GUI thread with what was reported,
    // unless the client is gone by then.
    template <typename... Args>
    std::function<void(Args...)> OnGui(std::function<void(std::decay_t<Args>...)> handler) {
        return [relay = m_relay, handler = std::move(handler)](Args... args) {
            relay->Deliver([handler, args...] { handler(args...); });
        };
    }
    // The same for the report that ends an operation started with Start: the client is no
    // longer busy when the handler runs, and once it has run (whatever boxes it showed) without
    // starting other work, the client tells that it is free (freed).
    template <typename... Args>
    std::function<void(Args...)> Finishing(std::function<void(std::decay_t<Args>...)> handler) {
        return [relay = m_relay, handler = std::move(handler)](Args... args) {
            relay->Deliver([relay, handler, args...] {
                relay->client->RunFinishing([&] { handler(args...); });
            });
        };
    }

    // The client's engine, made with its port when it is first needed.
    BusEngine& Engine();

signals:
    void busyChanged(bool busy);
    // The work the technician started has ended and the handler of its end has run to its end:
    // what was put off until the window is free can follow now. Never from within a handler,
    // so never inside a box a handler shows.
    void freed();

private:
    // The way from the engine's thread to the client: gone with the client.
    struct Relay {
        void Deliver(std::function<void()> call);
        std::mutex mutex;
        BusClient* client = nullptr;
    };

    void EndWork();
    void RunFinishing(const std::function<void()>& handler);

    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<BusEngine> m_engine;
    int m_busy = 0;
    int m_finishing = 0; // handlers of an end that run now (one inside another's box)
};

} // namespace koravin

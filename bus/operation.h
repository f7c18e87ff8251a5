#pragma once

#include <stop_token>

namespace koravin {

class BusContext;

// One piece of bus work with the sequence of its own: a scan, the opening of a device, a reading,
// a write. The bus engine runs it on its thread, one after another in the order they were posted.
// An operation reports through the callbacks it was made with, on the engine's thread; it never
// shows anything. Each reports its end exactly once, however it ends: by its result, or by
// Dropped when it never ran, was withdrawn or broke off, so that a window waiting for it is never
// left waiting.
class Operation {
public:
    Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    virtual ~Operation() = default;

    // From any thread: the operation ends where its sequence allows (after the transaction at
    // hand, at its next check); a question it waits for is answered as if the technician had
    // closed it. Dropped from the queue when it has not started.
    void RequestStop() noexcept { m_stop.request_stop(); }
    bool StopRequested() const noexcept { return m_stop.stop_requested(); }
    std::stop_token StopToken() const noexcept { return m_stop.get_token(); }

    // Who posted it, so that a window that closes can withdraw its own work.
    const void* Owner() const noexcept { return m_owner; }
    void SetOwner(const void* owner) noexcept { m_owner = owner; }

protected:
    friend class BusEngine;
    // The sequence, on the engine's thread. A failing port raises SerialError, which the
    // operation handles as its sequence says; anything that escapes ends the operation.
    virtual void Run(BusContext& bus) = 0;
    // The operation will not run (again), or ended without its result: the engine ended, its
    // owner withdrew it before it started, or something other than a SerialError escaped Run.
    // Tells the caller that it ended; every operation says what that means for its caller.
    virtual void Dropped() noexcept = 0;

private:
    std::stop_source m_stop;
    const void* m_owner = nullptr;
};

} // namespace koravin

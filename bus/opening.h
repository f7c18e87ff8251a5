#pragma once

#include "operation.h"
#include "read_timing.h"
#include "reply_evaluation.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <chrono>
#include <functional>
#include <optional>

namespace koravin {

// Opening a device: the port opened with its line settings, then four transactions without
// discarding input first: the settings registers 0..4 (function 3) and the identification's three
// categories (function 43). The first reply that is not accepted ends the series. The port stays
// open when every reply was accepted and is closed otherwise.
class Opening final : public Operation {
public:
    struct Result {
        ReplyStatus status = ReplyStatus::NothingReceived; // of the last transaction made
        std::optional<SerialError> failure;                // the port failed
        bool completed = false;                            // false when dropped or stopped
    };
    struct Callbacks {
        // Each transaction's reply as it comes: first is the register address (function 3) or
        // the first information row (function 43) its values belong to.
        std::function<void(int first, const ReplyEvaluation&)> replied;
        std::function<void(const Result&)> finished;
    };

    Opening(const DeviceEntry& device, Callbacks callbacks);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    DeviceEntry m_device;
    Callbacks m_callbacks;
};

} // namespace koravin

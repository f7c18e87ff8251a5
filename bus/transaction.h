#pragma once

#include "link/byte_frame.h"
#include "link/modbus_master.h"

#include <chrono>
#include <cstdint>

namespace koravin {

// What came back for one request: its class and the bytes that had arrived.
struct Exchange {
    ResponseStatus status = ResponseStatus::NothingReceived;
    ByteFrame response;
};

// One transaction as it went over the wire, for whoever watches the bus.
struct TransactionRecord {
    int portNumber = 0;
    std::uint32_t baudRate = 0;
    int parity = 0;   // ParityCode
    int stopBits = 0; // StopBitsCode
    ByteFrame request;
    ByteFrame reply;                                // what had arrived, also garbage or nothing
    std::chrono::steady_clock::time_point written;  // when the request was written
    std::chrono::steady_clock::time_point read;     // when the reply was read
    std::chrono::system_clock::time_point wallTime; // when the request was written
    std::chrono::milliseconds wait{0};              // the fixed wait between the two
    bool purged = false;                            // the input was discarded before writing
    ResponseStatus status = ResponseStatus::NothingReceived;
    // The port failed during the transaction: the system's error (errno), else 0. The reply then
    // holds what was read before the failure, and requestSent says whether the whole request
    // went to the driver.
    int portError = 0;
    bool requestSent = true;
};

} // namespace koravin

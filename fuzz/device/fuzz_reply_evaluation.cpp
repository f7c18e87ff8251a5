// The register window's evaluation of any reply under any status and from any first address the
// start field can hold: it never reads past the reply, numbers the registers from the first
// address on, takes no more values than the byte count and the reply hold, calls a reply whose
// byte count does not fit it malformed, and gives the identification objects the parser finds.
// The row the window makes of it is then formatted cell by cell into buffers of exactly the
// length the CSV export reserves, so that AddressSanitizer sees a cell that does not fit.
#include "device/history/register_row.h"

#include "bus/reply_evaluation.h"
#include "link/register_map.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace koravin;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The row EvaluateResponse adds for this result.
RegisterRow RowOf(const ReplyEvaluation& result, std::int64_t timeMs) {
    RegisterRow row;
    row.SetTimeMs(timeMs);
    if (result.answeringSlave)
        row.SetSlave(*result.answeringSlave);
    for (const auto& [address, value] : result.registers)
        row.SetValue(address, value);
    if (result.status != ReplyStatus::Accepted) {
        if (result.errorCode)
            row.SetError(result.status, *result.errorCode);
        else
            row.SetError(result.status);
    }
    return row;
}

void CheckCells(const RegisterRow& row) {
    // The German texts in Windows-1252 are the longest the list has.
    static const ErrorTexts texts{"CRC passt nicht.",
                                  "Slaveadresse/Funktion passt nicht. Fehlercode:",
                                  "Keine Verbindung zu Slave.", "Unbekannter Fehler."};
    TimeStampFormatter times;
    const std::size_t room = MaxCellLength(texts);
    for (int column = 0; column < kListColumns; ++column) {
        const auto cell = std::make_unique<char[]>(room);
        char* end = WriteCellText(row, column, texts, times, cell.get());
        Check(end >= cell.get() && static_cast<std::size_t>(end - cell.get()) <= room);
        std::string appended;
        AppendCellText(row, column, texts, times, appended);
        Check(appended == std::string(cell.get(), end));
    }
}

} // namespace

// data: [status][first address, 4 bytes][time stamp in milliseconds, 8 bytes][reply]
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13)
        return 0;
    const ResponseStatus statuses[] = {ResponseStatus::Accepted, ResponseStatus::CrcMismatch,
                                       ResponseStatus::Mismatch, ResponseStatus::NothingReceived};
    const ResponseStatus status = statuses[data[0] & 3];
    std::int32_t first = 0;
    std::memcpy(&first, data + 1, sizeof first);
    // Time stamps come from the system clock, whose nanoseconds span about 292 years each way.
    std::int64_t timeMs = 0;
    std::memcpy(&timeMs, data + 5, sizeof timeMs);
    timeMs %= std::int64_t{9'223'372'036'855};
    const ByteFrame reply(data + 13, data + size);
    const auto result = EvaluateReply(status, reply, first);
    CheckCells(RowOf(result, timeMs));

    const std::size_t n = reply.size();
    if (status == ResponseStatus::Mismatch)
        Check(result.errorCode == (n >= 3 ? std::optional<std::uint8_t>(reply[2]) : std::nullopt));
    else
        Check(!result.errorCode);
    const bool accepted = status == ResponseStatus::Accepted && n >= 2;
    if (!accepted || reply[1] != 43)
        Check(result.identification.empty());
    if (!accepted || reply[1] != 3) {
        Check(result.registers.empty() && !result.answeringSlave);
        if (accepted && reply[1] == 43) {
            const DeviceIdentification parsed = ParseDeviceIdentification(reply);
            Check(result.identification == parsed.objects);
            Check((result.status == ReplyStatus::Malformed) == parsed.malformed);
        } else {
            Check(result.status == ReplyStatusOf(status));
        }
        return 0;
    }
    Check(result.answeringSlave == reply[0]);
    const std::size_t count = n > 3 ? reply[2] : 0;
    const bool fits = n >= 5 && 3 + count <= n - 2 && count % 2 == 0;
    Check((result.status == ReplyStatus::Malformed) != fits);
    // Registers numbered beyond the end of int are left out.
    const std::int64_t room = std::int64_t{INT_MAX} - first + 1;
    if (fits)
        Check(static_cast<std::int64_t>(result.registers.size()) ==
              std::min<std::int64_t>(count / 2, room));
    for (std::size_t k = 0; k < result.registers.size(); ++k) {
        const auto& [address, value] = result.registers[k];
        Check(static_cast<std::int64_t>(address) ==
              std::int64_t{first} + static_cast<std::int64_t>(k));
        Check(value == (reply[3 + 2 * k] << 8 | reply[4 + 2 * k]) && 4 + 2 * k < n - 2);
    }
    return 0;
}

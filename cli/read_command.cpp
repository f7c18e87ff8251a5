// read: one reading, or a cyclic reading with the register window's period rules.
#include "commands.h"
#include "exit_status.h"
#include "report_writers.h"

#include "bus/read_timing.h"
#include "bus/reading.h"

#include "link/serial_port.h"
#include "link/wait.h"

namespace koravin::cli {

namespace {
// The period of the window's period field until the technician changes it.
constexpr std::chrono::milliseconds kDefaultCyclePeriod{1000};
} // namespace

int RunRead(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    const ReadTiming timing =
        TimingForBaudRate(static_cast<std::uint32_t>(call.device.baudRate), {});
    const ReadingRequest request{call.device, call.start, call.count, timing.responseDelay};

    ReadingWriter readings(session);
    // The exit status the readings give: silence, unless a reply came back damaged or refused.
    int replies = ExitStatus::Success;
    std::optional<SerialError> failure;
    const auto take = [&](const RegisterReading& reading) {
        readings.Add(reading);
        const int status = ExitStatusOf(reading.reply.status);
        if (status == ExitStatus::BadReply || replies == ExitStatus::Success)
            replies = std::max(replies, status);
    };

    if (!call.Cyclic()) {
        readings.Begin();
        session.Run(std::make_shared<SingleReading>(
            request,
            session.OnMain<const SingleReading::Result&>([&](const SingleReading::Result& result) {
                if (result.reading)
                    take(*result.reading);
                failure = result.failure;
                session.Finish();
            })));
    } else {
        const auto asked = call.interval.value_or(kDefaultCyclePeriod);
        const auto period = BoundedCyclePeriod(asked, timing);
        if (period > asked)
            session.Out().Message(texts.Filled(
                10396, {std::to_string(call.device.baudRate), std::to_string(period.count())}));
        readings.Begin();
        // No reading now: the first follows one period later.
        const auto firstTick = SteadyNow() + period;
        session.Run(std::make_shared<CyclicReading>(
                        request, period, firstTick,
                        CyclicReading::Callbacks{
                            session.OnMain<const RegisterReading&>(take),
                            session.OnMain<const SerialError&>([&](const SerialError& error) {
                                failure = error;
                                session.Finish();
                            }),
                            session.OnMain<>([&] { session.Finish(); })},
                        call.samples),
                    firstTick);
    }
    readings.End();
    if (failure)
        return ReportPortFailure(session, *failure, call.Cyclic() ? texts(10057) : std::string());
    if (const int stopped = session.StopStatus())
        return stopped;
    return replies;
}

} // namespace koravin::cli

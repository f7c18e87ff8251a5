// read: one reading of each device, or a cyclic reading with the register window's period rules
// that, as the window does, outlives a lost port.
#include "commands.h"
#include "exit_status.h"
#include "report_writers.h"
#include "time_text.h"

#include "bus/read_timing.h"
#include "bus/reading.h"

#include "link/serial_port.h"
#include "link/wait.h"

namespace koravin::cli {

namespace {

// The period of the window's period field until the technician changes it.
constexpr std::chrono::milliseconds kDefaultCyclePeriod{1000};

// A result "port": the port was lost while a cyclic reading ran, or is back.
void TellPortState(Session& session, std::string_view state, const std::string& error = {},
                   std::uint32_t code = 0) {
    JsonObject result;
    result.Add("type", "port")
        .Add("time", IsoTime(Now()))
        .Add("port", session.Call().Port().name)
        .Add("state", state);
    if (state != "back")
        result.Add("outcome", "port_failure")
            .Add("error", error)
            .Add("errno", static_cast<long long>(code));
    session.Result(result);
}

// The cyclic reading of one device: a reading at every tick of its grid; after a lost port it
// is posted again at the next tick, which opens the port again, until the port is back.
class DeviceCycle {
public:
    DeviceCycle(Session& session, ReadingWriter& readings, int slave, ReadingRequest request,
                std::chrono::milliseconds period, std::chrono::steady_clock::time_point firstTick,
                int& status, bool& lost)
        : m_session(session), m_readings(readings), m_slave(slave), m_request(request),
          m_period(period), m_origin(firstTick - period), m_status(status), m_lost(lost) {}

    void Start(std::chrono::steady_clock::time_point tick) {
        const auto samples = m_session.Call().samples;
        std::optional<long long> left;
        if (samples)
            left = *samples - m_taken;
        m_session.Start(std::make_shared<CyclicReading>(
                            m_request, m_period, tick,
                            CyclicReading::Callbacks{
                                m_session.OnMain<const RegisterReading&>(
                                    [this](const RegisterReading& reading) { Take(reading); }),
                                m_session.OnMain<const SerialError&>(
                                    [this](const SerialError& failure) { Lost(failure); }),
                                m_session.OnMain<>([this] { m_session.Finish(); })},
                            left),
                        0, tick);
    }

private:
    void Take(const RegisterReading& reading) {
        ++m_taken;
        if (m_lost) {
            m_lost = false;
            m_session.Out().Message(m_session.Text().Filled(10416, {m_session.Call().Port().name}));
            TellPortState(m_session, "back");
        }
        m_readings.Add(0, m_slave, reading);
        m_status = WorstStatus(m_status, OutcomeOfReply(m_slave, 3, reading.reply).Status());
    }

    void Lost(const SerialError& failure) {
        const Invocation& call = m_session.Call();
        if (call.exitOnLoss) {
            if (!m_lost)
                m_session.ReportPortFailure(0, failure);
            m_lost = true;
            m_session.StopRunning(); // the other devices' readings too
            m_session.Finish();
            return;
        }
        if (!m_lost && !m_session.Stopping()) {
            // Told once; the reading goes on trying at every tick, as the window's does.
            m_lost = true;
            const std::string message = m_session.Text().SerialFailure(failure, call.Port().name);
            m_session.Out().Message(
                "koravin-cli: " + message +
                m_session.Text().Filled(10415, {std::to_string(m_period.count())}));
            std::string error = message;
            while (!error.empty() && error.back() == '\n')
                error.pop_back();
            TellPortState(m_session, "lost", error, failure.m_errorCode);
        }
        if (!m_session.Stopping()) {
            // The next tick of the grid.
            const auto since = SteadyNow() - m_origin;
            const long long tick = since / m_period + 1;
            Start(m_origin + tick * m_period);
        }
        m_session.Finish();
    }

    Session& m_session;
    ReadingWriter& m_readings;
    const int m_slave;
    const ReadingRequest m_request;
    const std::chrono::milliseconds m_period;
    const std::chrono::steady_clock::time_point m_origin;
    int& m_status;
    bool& m_lost; // the port's, shared by the devices
    long long m_taken = 0;
};

} // namespace

int RunRead(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    const ReadTiming timing =
        TimingForBaudRate(static_cast<std::uint32_t>(call.device.baudRate), {});
    const auto request = [&](int slave) {
        return ReadingRequest{call.Device(0, slave), call.start, call.count, timing.responseDelay};
    };

    ReadingWriter readings(session);
    // The exit status the readings give: the worst of them.
    int status = ExitStatus::Success;
    readings.Begin();
    if (!call.Cyclic()) {
        bool failed = false;
        for (const int slave : call.slaves)
            session.Start(std::make_shared<SingleReading>(
                request(slave),
                session.OnMain<const SingleReading::Result&>(
                    [&, slave](const SingleReading::Result& result) {
                        if (result.reading) {
                            readings.Add(0, slave, *result.reading);
                            status = WorstStatus(
                                status, OutcomeOfReply(slave, 3, result.reading->reply).Status());
                        }
                        if (result.failure && !failed) {
                            failed = true;
                            session.ReportPortFailure(0, *result.failure);
                        }
                        session.Finish();
                    })));
        session.Wait();
        if (failed)
            status = WorstStatus(status, ExitStatus::PortFailed);
        session.SetPortStatus(0, status);
        return status;
    }

    // Each device read in turn: the period leaves each its shortest period of the baud rate.
    const auto devices = static_cast<long>(call.slaves.size());
    const auto asked = call.interval.value_or(kDefaultCyclePeriod);
    auto period = BoundedCyclePeriod(asked, timing);
    if (period < timing.minCycleTime * devices)
        period = std::min(timing.minCycleTime * devices, kLongestCyclePeriod);
    if (period > asked)
        session.Out().Message(devices > 1
                                  ? texts.Filled(10417, {std::to_string(devices),
                                                         std::to_string(call.device.baudRate),
                                                         std::to_string(period.count())})
                                  : texts.Filled(10396, {std::to_string(call.device.baudRate),
                                                         std::to_string(period.count())}));
    // No reading now: the first follows one period later, the devices spread over the period.
    const auto firstTick = SteadyNow() + period;
    bool lost = false;
    std::vector<std::unique_ptr<DeviceCycle>> cycles;
    for (long k = 0; k < devices; ++k) {
        const int slave = call.slaves[static_cast<std::size_t>(k)];
        const auto tick = firstTick + period * k / devices;
        cycles.push_back(std::make_unique<DeviceCycle>(session, readings, slave, request(slave),
                                                       period, tick, status, lost));
        cycles.back()->Start(tick);
    }
    session.Wait();
    if (lost)
        status = WorstStatus(status, ExitStatus::PortFailed);
    session.SetPortStatus(0, status);
    return status;
}

} // namespace koravin::cli

// identify, write-settings and restart: what the register window does with one device, for each
// device named.
#include "commands.h"
#include "exit_status.h"
#include "json.h"
#include "report_writers.h"

#include "bus/device_commands.h"
#include "bus/opening.h"
#include "bus/settings_values.h"

#include "link/modbus_master.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "link/windows1252.h"

namespace koravin::cli {

namespace {

// The information list's objects by their standard meaning, as JSON names them.
constexpr const char* kInformationKeys[kIdentificationRows] = {
    "vendor_name", "product_code",  "revision",          "vendor_url",         "product_name",
    "model_name",  "serial_number", "hardware_revision", "bootloader_revision"};

// One device's opening as it goes: what it reported, and its last transaction.
struct OpeningRun {
    // Settings by register address and information by row, filled in as replies arrive.
    DeviceReadout readout;
    // The latest reply seen, which later decides the device's outcome and error text.
    ReplyEvaluation last;
    // Kept in step with last, so that OutcomeOfReply judges that reply against the request that
    // produced it.
    int lastFunction = FunctionCode::ReadHoldingRegisters;
    int transactions = 0;
    // Stored once the opening ends. Its failure and completed flags decide what the caller does
    // with the readout.
    Opening::Result result;
};

// The register window's opening: the settings registers, then the identification's three
// categories.
std::shared_ptr<Opening> MakeOpening(Session& session, const DeviceEntry& device,
                                     const std::shared_ptr<OpeningRun>& run,
                                     std::function<void()> finished) {
    // Both callbacks share run through a shared_ptr, so the readout stays alive as long as the
    // opening holds the callbacks.
    return std::make_shared<Opening>(
        device, Opening::Callbacks{
                    session.OnMain<int, const ReplyEvaluation&>(
                        [run](int first, const ReplyEvaluation& reply) {
                            run->last = reply;
                            // Because of the post-increment, the first reply (transactions 0)
                            // counts as the settings read and every later reply as an
                            // identification read.
                            run->lastFunction = run->transactions++ == 0
                                                    ? FunctionCode::ReadHoldingRegisters
                                                    : FunctionCode::DeviceIdentification;
                            // A later reply overwrites an earlier value at the same address.
                            for (const auto& [address, value] : reply.registers)
                                run->readout.settings[address] = value;
                            // first is the row of the reply's first object, and objects past the
                            // nine rows are dropped. For example, first 6 with four objects fills
                            // rows 6 to 8 and drops the fourth.
                            for (std::size_t n = 0; n < reply.identification.size(); ++n)
                                if (first + n < run->readout.information.size())
                                    // One character a byte, as the window shows them.
                                    run->readout.information[first + n] =
                                        Windows1252ToUtf8(reply.identification[n]);
                        }),
                    session.OnMain<const Opening::Result&>(
                        [run, finished = std::move(finished)](const Opening::Result& result) {
                            run->result = result;
                            // result is stored before finished runs, so the caller finds the final
                            // result when it is told.
                            finished();
                        })});
}

OpeningRun Open(Session& session, int slave) {
    // The readout is copied out right after session.Run. This relies on Run not returning before
    // the callback has called session.Finish.
    auto run = std::make_shared<OpeningRun>();
    session.Run(MakeOpening(session, session.Call().Device(0, slave), run,
                            [&session] { session.Finish(); }));
    return *run;
}

std::optional<std::uint16_t> Setting(const DeviceReadout& readout, int address) {
    // An address the device did not report gives none, so it is told apart from a reported 0.
    const auto value = readout.settings.find(address);
    if (value == readout.settings.end())
        return std::nullopt;
    return value->second;
}

// The device's settings as it reported them, as JSON; a value without an encoding is null.
std::string SettingsJson(const DeviceReadout& readout) {
    // A key gets a value only when its register was reported and the value has a known encoding.
    // Otherwise the key is added as null, so all five keys appear in every case.
    JsonObject settings;
    const auto slave = Setting(readout, 0);
    slave ? settings.Add("slave", static_cast<int>(*slave)) : settings.AddNull("slave");
    const auto baud = Setting(readout, 1);
    // Register 1 holds an index into the baud table, not the rate itself, and an index with no
    // rate becomes null.
    const auto rate = baud ? BaudRateOfIndex(*baud) : std::nullopt;
    rate ? settings.Add("baud", static_cast<long long>(*rate)) : settings.AddNull("baud");
    const auto parityIndex = Setting(readout, 2);
    const auto parity = parityIndex ? ParityCodeOfIndex(*parityIndex) : std::nullopt;
    parity ? settings.Add("parity", ParityWord(*parity)) : settings.AddNull("parity");
    const auto stopValue = Setting(readout, 3);
    // Register 3 holds a stop-bits value, turned first into a code and then into 1 or 2.
    const auto stop = stopValue ? StopBitsCodeOfValue(*stopValue) : std::nullopt;
    stop ? settings.Add("stop", StopBitsNumber(*stop)) : settings.AddNull("stop");
    const auto factor = Setting(readout, 4);
    factor ? settings.Add("conversion_factor", static_cast<int>(*factor))
           : settings.AddNull("conversion_factor");
    return settings.Text();
}

// The same as the write block shows them: label and value.
std::vector<std::pair<std::string, std::string>> SettingsRows(const DeviceReadout& readout,
                                                              const Texts& texts) {
    // An unreported register gives an empty cell. Otherwise the conversion formats the value, and
    // each conversion also gives empty for a value without a name.
    const auto text = [&](int address, auto&& shown) -> std::string {
        const auto value = Setting(readout, address);
        return value ? shown(*value) : std::string();
    };
    // The rows follow registers 0 to 4. Begin takes its CSV headings from these same rows, so
    // headings and cells stay in step.
    return {
        {texts(10002), text(0, [](std::uint16_t v) { return std::to_string(v); })},
        {texts(10004), text(1,
                            [](std::uint16_t v) {
                                const auto rate = BaudRateOfIndex(v);
                                return rate ? std::to_string(*rate) : std::string();
                            })},
        {texts(10005), text(2,
                            [&](std::uint16_t v) {
                                const auto parity = ParityCodeOfIndex(v);
                                return parity ? texts.ParityName(*parity) : std::string();
                            })},
        {texts(10006), text(3,
                            [](std::uint16_t v) {
                                const auto stop = StopBitsCodeOfValue(v);
                                return stop ? std::to_string(StopBitsNumber(*stop)) : std::string();
                            })},
        {texts(10022), text(4, [](std::uint16_t v) { return std::to_string(v); })},
    };
}

// The device's information rows and then its settings rows.
std::vector<std::pair<std::string, std::string>> IdentificationRows(const DeviceReadout& readout,
                                                                    const Texts& texts) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Labels are consecutive text numbers from kIdentificationFirstLabelText, and an unreported
    // row stays empty.
    for (int row = 0; row < kIdentificationRows; ++row)
        rows.emplace_back(texts(kIdentificationFirstLabelText + row),
                          readout.information[static_cast<std::size_t>(row)].value_or(""));
    for (auto& setting : SettingsRows(readout, texts))
        rows.push_back(std::move(setting));
    return rows;
}

// Label and value, one a line, the values in a column.
std::string LabelledRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The widest label by display width sets the column. With label widths 4 and 9, both are
    // padded to 9 and the values begin after 11 columns.
    std::size_t width = 0;
    for (const auto& [label, value] : rows)
        width = std::max(width, DisplayWidth(label));
    std::string text;
    for (const auto& [label, value] : rows)
        text += Padded(label, width) + "  " + value + "\n";
    return text;
}

void PrintRows(Session& session, const std::vector<std::pair<std::string, std::string>>& rows) {
    // Every format but CSV gets aligned columns. CSV gets one two-cell line per row.
    if (session.Call().format != Format::Csv) {
        session.Print(LabelledRows(rows));
        return;
    }
    std::string text;
    for (const auto& [label, value] : rows)
        text += CsvLine({label, value});
    session.Print(text);
}

// Where a device is, for messages about one of several: "COM3, slave 7: ".
std::string DevicePrefix(Session& session, std::size_t port, int slave) {
    // With one port and one slave no prefix is needed. Otherwise the prefix ends in ": ", which
    // Add strips for its table heading.
    if (session.PortCount() == 1 && session.Call().slaves.size() == 1)
        return {};
    return session.Port(port).name + ", " + session.Text()(10096) + " " + std::to_string(slave) +
           ": ";
}

// The identification of each device as its opening ends, in the chosen format.
class IdentificationWriter {
public:
    explicit IdentificationWriter(Session& session) : m_session(session) {}

    // Only CSV needs a heading line. Its labels come from an empty readout's rows, so they match
    // the cells Add writes.
    void Begin() {
        if (m_session.Call().format != Format::Csv)
            return;
        const Texts& texts = m_session.Text();
        std::vector<std::string> headings = {texts(10003), texts(10002)};
        for (const auto& [label, value] : IdentificationRows({}, texts))
            headings.push_back(label);
        m_session.Print(CsvLine(headings));
    }

    void Add(std::size_t port, int slave, const OpeningRun& run) {
        const Texts& texts = m_session.Text();
        // Outcome and error come from the last transaction alone, judged with the function code
        // recorded for it.
        const ReplyOutcome outcome = OutcomeOfReply(slave, run.lastFunction, run.last);
        const std::string error = texts.ReplyError(run.last);
        switch (m_session.Call().format) {
        case Format::Json:
        case Format::JsonLines: {
            JsonObject information;
            // Only reported rows are added, under their standard keys. Settings are added only
            // when at least one register was reported.
            for (std::size_t row = 0; row < run.readout.information.size(); ++row)
                if (const auto& value = run.readout.information[row])
                    information.Add(kInformationKeys[row], *value);
            JsonObject result = DeviceResult("identification", m_session.Port(port).name,
                                             m_session.Call().Device(port, slave));
            outcome.AddTo(result, error);
            if (!run.readout.settings.empty())
                result.AddRaw("settings", SettingsJson(run.readout));
            result.AddRaw("identification", information.Text());
            m_session.Result(result);
            break;
        }
        case Format::Csv: {
            std::vector<std::string> cells = {m_session.Port(port).name, std::to_string(slave)};
            for (auto& [label, value] : IdentificationRows(run.readout, texts))
                cells.push_back(std::move(value));
            m_session.Print(CsvLine(cells));
            break;
        }
        case Format::Table: {
            const std::string heading = DevicePrefix(m_session, port, slave);
            // A blank line separates each device's block from the one before.
            std::string text = m_blocks++ > 0 ? "\n" : "";
            if (!heading.empty())
                text += heading.substr(0, heading.size() - 2) + "\n";
            m_session.Print(text + LabelledRows(IdentificationRows(run.readout, texts)));
            break;
        }
        }
        // Besides the written result, any outcome other than Valid is also given as a message in
        // every format.
        if (outcome.outcome != TrafficOutcome::Valid)
            m_session.Out().Message(DevicePrefix(m_session, port, slave) + error);
        // RunIdentify combines these port statuses into the exit status.
        m_session.SetPortStatus(port, outcome.Status());
    }

private:
    Session& m_session;
    int m_blocks = 0;
};

} // namespace

int RunIdentify(Session& session) {
    const Invocation& call = session.Call();
    IdentificationWriter writer(session);
    writer.Begin();
    // Marks the ports whose failure has already been reported.
    std::vector<bool> failed(session.PortCount(), false);
    // Every port at once; the devices of a port one after another.
    for (std::size_t port = 0; port < session.PortCount(); ++port) {
        for (const int slave : call.slaves) {
            auto run = std::make_shared<OpeningRun>();
            // The callbacks hold references to session, writer and failed. For that reason,
            // session.Wait below must not return before every callback has run.
            session.Start(MakeOpening(session, call.Device(port, slave), run,
                                      [&session, &writer, &failed, run, port, slave] {
                                          // A failed port writes nothing for this device, and
                                          // neither does a run that neither failed nor completed.
                                          if (run->result.failure) {
                                              // Told once: the next device meets the same port.
                                              if (!failed[port])
                                                  session.ReportPortFailure(port,
                                                                            *run->result.failure);
                                              failed[port] = true;
                                          } else if (run->result.completed) {
                                              writer.Add(port, slave, *run);
                                          }
                                          // Finish is called on every path, so each Start is
                                          // matched by one Finish.
                                          session.Finish();
                                      }),
                          port);
        }
    }
    session.Wait();
    int status = ExitStatus::Success;
    for (std::size_t port = 0; port < session.PortCount(); ++port)
        status = WorstStatus(status, session.PortStatus(port));
    return status;
}

namespace {

// One device's settings written, as the window's "apply changes" after its opening.
int WriteSettingsOf(Session& session, int slave) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    // write-settings works on the invocation's first port only.
    const std::string prefix = DevicePrefix(session, 0, slave);
    const DeviceEntry device = call.Device(0, slave);
    // As the window: opened first, its write block showing what the device reported.
    const OpeningRun opening = Open(session, slave);
    // A port failure ends this device at once, with the status ReportPortFailure gives. An opening
    // that neither failed nor completed gives Other.
    if (opening.result.failure)
        return session.ReportPortFailure(0, *opening.result.failure);
    if (!opening.result.completed)
        return ExitStatus::Other;
    // A device that answered wrongly or not at all is reported with confirmed false, and nothing
    // is written to it.
    if (opening.result.status != ReplyStatus::Accepted) {
        const ReplyOutcome outcome = OutcomeOfReply(slave, opening.lastFunction, opening.last);
        const std::string error = texts.ReplyError(opening.last);
        JsonObject result = DeviceResult("settings", call.Port().name, device);
        result.Add("confirmed", false);
        outcome.AddTo(result, error);
        session.Result(result);
        session.Out().Message(prefix + error);
        return outcome.Status();
    }

    const auto reported = [&](int address) {
        return Setting(opening.readout, address).value_or(0);
    };
    // Unreported registers count as 0. A value outside a list of the given size becomes -1, so a
    // baud index of 7 against 5 entries gives -1. Stop values 1 and 2 become radio 0 and 1, and
    // any other value becomes -1.
    const auto inList = [](int value, int size) { return value >= 0 && value < size ? value : -1; };
    SettingsValues values{reported(0), inList(reported(1), 5), inList(reported(2), 3),
                          reported(3) == 1 || reported(3) == 2 ? reported(3) - 1 : -1, reported(4)};
    // The factor the device reported is kept before any override, and passed to ApplySettings next
    // to the new payload.
    const int conversionFactor = values.conversionFactor;
    if (call.newSlave)
        values.slaveAddress = *call.newSlave;
    if (call.newBaudRate)
        values.baudIndex = *BaudIndexOf(static_cast<std::uint32_t>(*call.newBaudRate));
    if (call.newParity)
        values.parityIndex = *ParityIndexOf(*call.newParity);
    if (call.newStopBits)
        values.stopBitsRadio = *StopBitsValueOf(*call.newStopBits) - 1;
    if (call.newFactor)
        values.conversionFactor = *call.newFactor;

    ApplySettings::Result applied;
    // The response delay follows the invocation's device baud rate, not any new rate.
    session.Run(std::make_shared<ApplySettings>(
        device, conversionFactor, SettingsPayload(values),
        TimingForBaudRate(static_cast<std::uint32_t>(call.device.baudRate), {}).responseDelay,
        session.OnMain<const ApplySettings::Result&>([&](const ApplySettings::Result& ended) {
            applied = ended;
            session.Finish();
        })));
    if (applied.failure)
        return session.ReportPortFailure(0, *applied.failure);
    if (!applied.completed)
        return ExitStatus::Other;

    // The write is judged as a write-multiple-registers reply, while confirmed comes from
    // ApplySettings and is reported separately.
    const ReplyOutcome outcome =
        OutcomeOfReply(slave, FunctionCode::WriteMultipleRegisters, applied.reply);
    const std::string error = texts.ReplyError(applied.reply);
    JsonObject result = DeviceResult("settings", call.Port().name, device);
    result.Add("confirmed", applied.confirmed);
    outcome.AddTo(result, error);
    JsonObject now;
    // The settings reported are those in the result of ApplySettings, not the requested values.
    now.Add("port", call.Port().name)
        .Add("slave", applied.device.slaveAddress)
        .Add("baud", applied.device.baudRate)
        .Add("parity", ParityWord(applied.device.parity))
        .Add("stop", StopBitsNumber(applied.device.stopBits))
        .Add("conversion_factor", applied.conversionFactor);
    result.AddRaw("settings", now.Text());
    session.Result(result);
    // When the write is not confirmed, the error and text 10063 go out as a message after the
    // result has been written.
    if (!applied.confirmed) {
        session.Out().Message(prefix + error + "\n" + texts(10063));
        return outcome.Status();
    }
    // The JSON formats already have their result, so only table and CSV print the success line and
    // the rows.
    if (call.format == Format::Table || call.format == Format::Csv) {
        session.Print(prefix + texts(10062) + "\n");
        PrintRows(session, {{texts(10002), std::to_string(applied.device.slaveAddress)},
                            {texts(10004), std::to_string(applied.device.baudRate)},
                            {texts(10005), texts.ParityName(applied.device.parity)},
                            {texts(10006), std::to_string(StopBitsNumber(applied.device.stopBits))},
                            {texts(10022), std::to_string(applied.conversionFactor)}});
    }
    return ExitStatus::Success;
}

} // namespace

int RunWriteSettings(Session& session) {
    int status = ExitStatus::Success;
    for (const int slave : session.Call().slaves) {
        // A stop request ends the loop before the next device, and the devices already handled
        // keep their status.
        if (session.Stopping())
            break;
        // WorstStatus keeps the worst status so far, so one failed device decides the exit status.
        status = WorstStatus(status, WriteSettingsOf(session, slave));
        if (status == ExitStatus::PortFailed)
            break; // the others would meet the same port
    }
    // The combined status is set on port 0 once, after all devices.
    session.SetPortStatus(0, status);
    return status;
}

int RunRestart(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    // Only the first slave named is restarted.
    const int slave = call.slaves.front();
    RestartDevice::Result ended;
    session.Run(std::make_shared<RestartDevice>(
        call.Device(0, slave),
        session.OnMain<const RestartDevice::Result&>([&](const RestartDevice::Result& result) {
            ended = result;
            session.Finish();
        })));
    if (ended.failure)
        return session.ReportPortFailure(0, *ended.failure);
    // With neither a failure nor a reply, the restart gives Other.
    if (!ended.reply)
        return ExitStatus::Other;
    const ReplyOutcome outcome =
        OutcomeOfReply(slave, FunctionCode::WriteMultipleRegisters, *ended.reply);
    const std::string error = texts.ReplyError(*ended.reply);
    JsonObject result = DeviceResult("restart", call.Port().name, call.Device(0, slave));
    outcome.AddTo(result, error);
    session.Result(result);
    session.SetPortStatus(0, outcome.Status());
    // On any outcome but Valid, the error and text 10087 go out as a message after the JSON result
    // has been written.
    if (outcome.outcome != TrafficOutcome::Valid) {
        session.Out().Message(error + "\n" + texts(10087));
        return outcome.Status();
    }
    if (call.format == Format::Table || call.format == Format::Csv)
        session.Print(texts(10086) + "\n");
    return ExitStatus::Success;
}

} // namespace koravin::cli

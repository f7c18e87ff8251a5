// identify, write-settings and restart: what the register window does with one device.
#include "commands.h"
#include "exit_status.h"
#include "json.h"
#include "report_writers.h"

#include "bus/device_commands.h"
#include "bus/opening.h"
#include "bus/settings_values.h"

#include "link/register_map.h"
#include "link/serial_port.h"
#include "link/windows1252.h"

namespace koravin::cli {

namespace {

// The information list's objects by their standard meaning, as JSON names them.
constexpr const char* kInformationKeys[kIdentificationRows] = {
    "vendor_name", "product_code",  "revision",          "vendor_url",         "product_name",
    "model_name",  "serial_number", "hardware_revision", "bootloader_revision"};

struct OpeningRun {
    DeviceReadout readout;
    ReplyEvaluation last; // the reply of the last transaction made
    Opening::Result result;
};

// The register window's opening: the settings registers and the identification's three
// categories.
OpeningRun Open(Session& session) {
    OpeningRun run;
    session.Run(std::make_shared<Opening>(
        session.Call().device,
        Opening::Callbacks{
            session.OnMain<int, const ReplyEvaluation&>(
                [&](int first, const ReplyEvaluation& reply) {
                    run.last = reply;
                    for (const auto& [address, value] : reply.registers)
                        run.readout.settings[address] = value;
                    for (std::size_t n = 0; n < reply.identification.size(); ++n)
                        if (first + n < run.readout.information.size())
                            // One character a byte, as the window shows them.
                            run.readout.information[first + n] =
                                Windows1252ToUtf8(reply.identification[n]);
                }),
            session.OnMain<const Opening::Result&>([&](const Opening::Result& result) {
                run.result = result;
                session.Finish();
            })}));
    return run;
}

std::optional<std::uint16_t> Setting(const DeviceReadout& readout, int address) {
    const auto value = readout.settings.find(address);
    if (value == readout.settings.end())
        return std::nullopt;
    return value->second;
}

// The device's settings as it reported them, as JSON; a value without an encoding is null.
std::string SettingsJson(const DeviceReadout& readout) {
    JsonObject settings;
    const auto slave = Setting(readout, 0);
    slave ? settings.Add("slave", static_cast<int>(*slave)) : settings.AddNull("slave");
    const auto baud = Setting(readout, 1);
    const auto rate = baud ? BaudRateOfIndex(*baud) : std::nullopt;
    rate ? settings.Add("baud", static_cast<long long>(*rate)) : settings.AddNull("baud");
    const auto parityIndex = Setting(readout, 2);
    const auto parity = parityIndex ? ParityCodeOfIndex(*parityIndex) : std::nullopt;
    parity ? settings.Add("parity", ParityWord(*parity)) : settings.AddNull("parity");
    const auto stopValue = Setting(readout, 3);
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
    const auto text = [&](int address, auto&& shown) -> std::string {
        const auto value = Setting(readout, address);
        return value ? shown(*value) : std::string();
    };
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

void PrintRows(Session& session, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& [label, value] : rows)
        width = std::max(width, DisplayWidth(label));
    std::string text;
    for (const auto& [label, value] : rows)
        text += session.Call().format == Format::Csv ? label + ";" + value + "\n"
                                                     : Padded(label, width) + "  " + value + "\n";
    session.Print(text);
}

// A device document: the device at its line settings and further members.
std::string DeviceDocument(Session& session, const std::string& members) {
    std::string document = DeviceJson(session.Call().port.name, session.Call().device);
    document.pop_back();
    return document + members + "}\n";
}

// A reply that was not accepted: its message as the window's box shows it.
std::string ReplyMessage(const Texts& texts, const ReplyEvaluation& reply) {
    return texts.ReplyError(reply);
}

bool Structured(const Session& session) {
    return session.Call().format == Format::Json || session.Call().format == Format::JsonLines;
}

std::string Member(std::string_view key, std::string_view json) {
    return "," + JsonString(key) + ":" + std::string(json);
}

} // namespace

int RunIdentify(Session& session) {
    const OpeningRun run = Open(session);
    const Texts& texts = session.Text();
    if (run.result.failure)
        return ReportPortFailure(session, *run.result.failure);
    if (const int stopped = session.StopStatus(); stopped != 0 || !run.result.completed)
        return stopped != 0 ? stopped : ExitStatus::Other;

    const ReplyEvaluation& last = run.last;
    if (Structured(session)) {
        JsonObject information;
        for (std::size_t row = 0; row < run.readout.information.size(); ++row)
            if (const auto& value = run.readout.information[row])
                information.Add(kInformationKeys[row], *value);
        std::string members = Member("outcome", JsonString(OutcomeWord(last.status)));
        if (last.status != ReplyStatus::Accepted)
            members += Member("error", JsonString(ReplyMessage(texts, last)));
        if (!run.readout.settings.empty())
            members += Member("settings", SettingsJson(run.readout));
        members += Member("identification", information.Text());
        session.Print(DeviceDocument(session, members));
    } else {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int row = 0; row < kIdentificationRows; ++row)
            rows.emplace_back(texts(kIdentificationFirstLabelText + row),
                              run.readout.information[static_cast<std::size_t>(row)].value_or(""));
        for (auto& setting : SettingsRows(run.readout, texts))
            rows.push_back(std::move(setting));
        PrintRows(session, rows);
    }
    if (last.status != ReplyStatus::Accepted)
        session.Out().Message(ReplyMessage(texts, last));
    return ExitStatusOf(last.status);
}

int RunWriteSettings(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    // As the window: opened first, its write block showing what the device reported.
    const OpeningRun opening = Open(session);
    if (opening.result.failure)
        return ReportPortFailure(session, *opening.result.failure);
    if (const int stopped = session.StopStatus(); stopped != 0 || !opening.result.completed)
        return stopped != 0 ? stopped : ExitStatus::Other;
    if (opening.result.status != ReplyStatus::Accepted) {
        session.Out().Message(ReplyMessage(texts, opening.last));
        return ExitStatusOf(opening.last.status);
    }

    const auto reported = [&](int address) {
        return Setting(opening.readout, address).value_or(0);
    };
    const auto inList = [](int value, int size) { return value >= 0 && value < size ? value : -1; };
    SettingsValues values{reported(0), inList(reported(1), 5), inList(reported(2), 3),
                          reported(3) == 1 || reported(3) == 2 ? reported(3) - 1 : -1, reported(4)};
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

    ApplySettings::Result result;
    session.Run(std::make_shared<ApplySettings>(
        call.device, conversionFactor, SettingsPayload(values),
        TimingForBaudRate(static_cast<std::uint32_t>(call.device.baudRate), {}).responseDelay,
        session.OnMain<const ApplySettings::Result&>([&](const ApplySettings::Result& ended) {
            result = ended;
            session.Finish();
        })));
    if (result.failure)
        return ReportPortFailure(session, *result.failure, texts(10057));
    if (!result.completed)
        return session.StopStatus() != 0 ? session.StopStatus() : ExitStatus::Other;

    if (Structured(session)) {
        std::string members = Member("confirmed", result.confirmed ? "true" : "false") +
                              Member("outcome", JsonString(OutcomeWord(result.reply.status)));
        if (!result.confirmed)
            members += Member("error", JsonString(ReplyMessage(texts, result.reply)));
        std::string device = DeviceJson(call.port.name, result.device);
        device.pop_back();
        device += ",\"conversion_factor\":" + std::to_string(result.conversionFactor) + "}";
        members += Member("settings", device);
        session.Print(DeviceDocument(session, members));
    }
    if (!result.confirmed) {
        session.Out().Message(ReplyMessage(texts, result.reply) + "\n" + texts(10063));
        return ExitStatusOf(result.reply.status);
    }
    if (!Structured(session)) {
        session.Print(texts(10062) + "\n");
        PrintRows(session, {{texts(10002), std::to_string(result.device.slaveAddress)},
                            {texts(10004), std::to_string(result.device.baudRate)},
                            {texts(10005), texts.ParityName(result.device.parity)},
                            {texts(10006), std::to_string(StopBitsNumber(result.device.stopBits))},
                            {texts(10022), std::to_string(result.conversionFactor)}});
    }
    return ExitStatus::Success;
}

int RunRestart(Session& session) {
    const Texts& texts = session.Text();
    RestartDevice::Result result;
    session.Run(std::make_shared<RestartDevice>(
        session.Call().device,
        session.OnMain<const RestartDevice::Result&>([&](const RestartDevice::Result& ended) {
            result = ended;
            session.Finish();
        })));
    if (result.failure)
        return ReportPortFailure(session, *result.failure, texts(10057));
    if (!result.reply)
        return session.StopStatus() != 0 ? session.StopStatus() : ExitStatus::Other;
    const ReplyEvaluation& reply = *result.reply;
    if (Structured(session)) {
        std::string members = Member("outcome", JsonString(OutcomeWord(reply.status)));
        if (reply.status != ReplyStatus::Accepted)
            members += Member("error", JsonString(ReplyMessage(texts, reply)));
        session.Print(DeviceDocument(session, members));
    }
    if (reply.status != ReplyStatus::Accepted) {
        session.Out().Message(ReplyMessage(texts, reply) + "\n" + texts(10087));
        return ExitStatusOf(reply.status);
    }
    if (!Structured(session))
        session.Print(texts(10086) + "\n");
    return ExitStatus::Success;
}

} // namespace koravin::cli

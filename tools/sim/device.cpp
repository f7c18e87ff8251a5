/*
 * Simulates one Modbus RTU slave on the time line the bus clock gives. Receive checks line
 * settings, listening state, CRC and address, lets Process dispatch by function code, and wraps
 * the resulting PDU with address and CRC into a timed Reply. Changes a request asks for (settings,
 * restart, update mode) are queued for the moment the reply has left, and Settle applies them;
 * every accessor calls Settle first with the current time. While the update mode lasts, requests
 * go to the bootloader instead. Register values come from pinned values, the settings block and
 * measurements taken relative to the last start.
 */
#include "device.h"

#include "link/modbus_master.h"
#include "link/register_map.h"

#include <cstdio>
#include <stdexcept>

namespace koravin::sim {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr std::uint8_t kEncapsulatedInterface = 43;
constexpr std::uint8_t kReadDeviceIdentification = 14; // MEI type

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataAddress = 2;
constexpr std::uint8_t kIllegalDataValue = 3;

constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;
constexpr int kSettingsRegisters = 5;
constexpr int kMaxSlaveAddress = 248;
constexpr int kMaxConversionFactor = 10;
constexpr std::size_t kMaxPdu = 253;

constexpr int kStatusRegister = 16;
constexpr int kCurrentRegister = 17;
constexpr int kAverage200msRegister = 18;
constexpr int kAverage1sRegister = 19;
constexpr int kPeriodCounterRegister = 23;
constexpr int kBufferOverflowRegister = 24;
constexpr int kRingIndexRegister = 25;
constexpr int kLastReadIndexRegister = 26;

// Big-endian, high byte first as in every Modbus field; bytes 0x00 0x4D give 77.
int Word(const ByteFrame& frame, std::size_t offset) {
    return frame[offset] << 8 | frame[offset + 1];
}

// High byte first; each cast keeps only the low eight bits.
void AppendWord(ByteFrame& frame, int value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value));
}

// The shortest frame a slave looks at: address, function and CRC.
bool CrcMatches(const ByteFrame& frame) {
    return frame.size() >= 4 && ModbusMaster::EndsWithCrc(frame);
}

// The category that a read device ID code streams: 1 basic 0..2, 2 regular up to 0x7F,
// 3 extended up to 0xFF.
int LastObjectOfCategory(int code) {
    return code == 1 ? 2 : code == 2 ? 0x7F : 0xFF;
}

} // namespace

Device::Device(int address, LineSettings line, int conversionFactor, DeviceOptions options,
               Clock clock)
    : clock_(std::move(clock)), options_(options),
      seed_(static_cast<std::uint32_t>(address)), settings_{address, line, conversionFactor} {
    char serial[32];
    // The number grows by 37 per address, so each address gets its own serial; address 1 gives
    // 004748.
    std::snprintf(serial, sizeof serial, "KC21-%06d", 4711 + address * 37);
    identification_ = {
        {0, "KORAVIN Messtechnik GmbH"},
        {1, "KCM-485"},
        {kFirmwareVersionObject, kFirmwareVersion},
        {3, "www.koravin.example"},
        {4, "KCM 485"},
        {5, "KCM-485-20A"},
        {6, "Strommessung"},
        {128, serial},
        {129, "HW 1.3"},
        {130, "BL 1.05"},
    };
    // The device serves from the moment it is made, since Listening compares request ends with
    // startedAt_.
    startedAt_ = clock_();
    // A deadline of SimTime::max() keeps Settle's time-out from ending the mode, so it lasts until
    // a bootloader transfer installs firmware or FinishUpdate is called.
    if (options_.startInUpdateMode)
        updateUntil_ = SimTime::max();
}

int Device::Address() const {
    // Settling first makes a change queued behind an earlier reply visible once its time has
    // passed.
    Settle(clock_());
    return settings_.address;
}

LineSettings Device::Line() const {
    Settle(clock_());
    return settings_.line;
}

int Device::ConversionFactor() const {
    Settle(clock_());
    return settings_.factor;
}

std::uint16_t Device::Register(int address) const {
    if (address < 0 || address >= kRegisterCount)
        throw std::out_of_range("no such register");
    const SimTime now = clock_();
    Settle(now);
    // Uses a fresh measurement but, unlike ReadHoldingRegisters, leaves samplesAtLastRead_ and
    // lastReadIndex_ untouched.
    return RegisterValue(address, MeasureAt(now));
}

void Device::SetRegister(int address, std::uint16_t value) {
    if (address < 0 || address >= kRegisterCount)
        throw std::out_of_range("no such register");
    Settle(clock_());
    // RegisterValue returns a pinned value ahead of anything else until Restart clears pinned_.
    if (address >= kSettingsRegisters) {
        pinned_[static_cast<std::size_t>(address)] = value;
        return;
    }
    // The value goes through the same checks as a bus write: address, 16, first, count 1, byte
    // count 2, value and two CRC bytes make 11 bytes, exactly the 9 + byteCount
    // WriteMultipleRegisters demands.
    ByteFrame request = {static_cast<std::uint8_t>(settings_.address), kWriteMultipleRegisters};
    AppendWord(request, address);
    AppendWord(request, 1);
    request.push_back(2);
    AppendWord(request, value);
    AppendWord(request, 0); // the CRC, which is not looked at here
    const Outcome outcome = WriteMultipleRegisters(request);
    if (!outcome.newSettings)
        throw std::invalid_argument("the device refuses this setting");
    // Applied at once rather than queued in pendingSettings_ as Receive does, since no reply has
    // to leave first.
    settings_ = *outcome.newSettings;
}

std::string Device::IdentificationObject(int id) const {
    const auto it = identification_.find(id);
    // An unknown id yields an empty string.
    return it == identification_.end() ? std::string() : it->second;
}

void Device::SetIdentificationObject(int id, std::string value) {
    identification_[id] = std::move(value);
}

bool Device::InUpdateMode() const {
    Settle(clock_());
    return updateUntil_.has_value();
}

void Device::FinishUpdate() {
    const SimTime now = clock_();
    Settle(now);
    // Outside the update mode there is nothing to finish, so no restart happens.
    if (!updateUntil_)
        return;
    updateUntil_.reset();
    Restart(now);
}

bool Device::Restarting() const {
    const SimTime now = clock_();
    Settle(now);
    // A device in update mode does not count as restarting, although it does not serve Modbus
    // either.
    return !updateUntil_ && now < startedAt_;
}

void Device::Settle(SimTime t) const {
    // The steps run in this order so one call catches up over a long gap: a pending update starts
    // the update mode, whose time-out is checked in the same call and can restart the device at
    // the time-out moment.
    if (pendingSettings_ && pendingSettings_->first <= t) {
        settings_ = pendingSettings_->second;
        pendingSettings_.reset();
    }
    if (pendingUpdate_ && *pendingUpdate_ <= t) {
        // The time-out counts from the end of the accepting reply; a reply ending at 10 s gives a
        // deadline of 70 s.
        updateUntil_ = *pendingUpdate_ + kUpdateTimeout;
        pendingUpdate_.reset();
        bootloader_.Reset();
    }
    if (updateUntil_ && *updateUntil_ <= t) {
        const SimTime timedOut = *updateUntil_;
        updateUntil_.reset();
        // Restarting at the time-out instant rather than at t keeps startedAt_ exact when the
        // device is looked at late.
        Restart(timedOut);
    }
    if (pendingRestart_ && *pendingRestart_ <= t) {
        const SimTime at = *pendingRestart_;
        pendingRestart_.reset();
        Restart(at);
    }
}

// A restart keeps the settings and starts everything else afresh once the device is up again.
void Device::Restart(SimTime at) const {
    bootloader_.Reset();
    // MeasureAt counts from startedAt_, so after the silent kRestartTime the measurements begin
    // again from zero elapsed time.
    startedAt_ = at + kRestartTime;
    // Values pinned through SetRegister are dropped, and the ring buffer counts as never read.
    pinned_ = {};
    samplesAtLastRead_ = 0;
    lastReadIndex_ = 0;
}

bool Device::Listening(SimTime t) const {
    return !updateUntil_ && t >= startedAt_;
}

MeasuredValues Device::MeasureAt(SimTime t) const {
    return Measure(seed_, settings_.factor, t - startedAt_);
}

std::uint16_t Device::RegisterValue(int address, const MeasuredValues& v) const {
    // A pinned value wins over settings and measurements alike.
    if (const auto& value = pinned_[static_cast<std::size_t>(address)])
        return *value;
    switch (address) {
    case 0:
        return static_cast<std::uint16_t>(settings_.address);
    case 1:
        // A baud rate or parity without an index shows as 0xFFFF; stop bits without a value show
        // as 0.
        return static_cast<std::uint16_t>(BaudIndexOf(settings_.line.baudRate).value_or(0xFFFF));
    case 2:
        return static_cast<std::uint16_t>(ParityIndexOf(settings_.line.parity).value_or(0xFFFF));
    case 3:
        return static_cast<std::uint16_t>(StopBitsValueOf(settings_.line.stopBits).value_or(0));
    case 4:
        return static_cast<std::uint16_t>(settings_.factor);
    default:
        break;
    }
    switch (address) {
    case kCurrentRegister:
        return v.current;
    case kAverage200msRegister:
        return v.average200ms;
    case kAverage1sRegister:
        return v.average1s;
    case kFrequencyRegister:
        return v.frequency;
    case kPeriodCounterRegister:
        return v.periodCounter;
    case kBufferOverflowRegister:
        // Reads 1 when more samples were taken since the last bus read of the ring than the ring
        // holds; with samplesAtLastRead_ 100 and samplesTaken 100 + kRingEntries + 1 it shows 1.
        return v.samplesTaken - samplesAtLastRead_ > kRingEntries ? 1 : 0;
    case kRingIndexRegister:
        return v.ringIndex;
    case kLastReadIndexRegister:
        return lastReadIndex_;
    case kStatusRegister:
    default:
        break;
    }
    // Addresses from kRingBufferFirst on map to ring entries in order; the status register and any
    // other address not matched above read 0 unless they lie in that range.
    if (address >= kRingBufferFirst)
        return v.ring[static_cast<std::size_t>(address - kRingBufferFirst)];
    return 0; // status (no fault) and reserves
}

bool Device::Hears(const LineSettings& line, LineMatch match) const {
    // Under EvenSameAsNone, none and even compare equal, while odd still has to match exactly.
    if (match == LineMatch::EvenSameAsNone) {
        auto blind = [](int parity) {
            return parity == ParityCode::None ? ParityCode::Even : parity;
        };
        return line.baudRate == settings_.line.baudRate &&
               line.stopBits == settings_.line.stopBits &&
               blind(line.parity) == blind(settings_.line.parity);
    }
    return line == settings_.line;
}

std::optional<Reply> Device::Receive(const ByteFrame& request, const LineSettings& line,
                                     SimTime requestEnd, LineMatch match) {
    Settle(requestEnd);
    // In update mode the line settings, CRC and address are left to the bootloader.
    if (updateUntil_)
        return ReceiveInBootloader(request, line, requestEnd);
    // A device that does not hear the line, is restarting, or sees fewer than four bytes or a bad
    // CRC stays silent.
    if (!Hears(line, match) || !Listening(requestEnd) || !CrcMatches(request))
        return std::nullopt;
    const int address = request[0];
    // Of a broadcast only a write means anything: it is carried out and never answered.
    const bool broadcast = address == 0;
    // Broadcasts other than function 16 are ignored; any other frame is served only at the
    // device's current address.
    if (broadcast ? request[1] != kWriteMultipleRegisters : address != settings_.address)
        return std::nullopt;

    // The device acts after the silence that ends the RTU frame; the measurement and the reply's
    // start are taken from there.
    const SimTime now = requestEnd + FrameSilence(line.baudRate);
    Outcome outcome = Process(request, now);

    Reply reply;
    // With the default 3 ms reaction and no extra delay, the reply starts 3 ms after the frame
    // silence.
    reply.start = now + options_.reactionTime + options_.extraDelay;
    reply.bytes.reserve(1 + outcome.pdu.size() + 2);
    // Echoes the request's address, so a reply to an address change still carries the old address.
    reply.bytes.push_back(static_cast<std::uint8_t>(address));
    reply.bytes.insert(reply.bytes.end(), outcome.pdu.begin(), outcome.pdu.end());
    ModbusMaster::AppendCrc(reply.bytes);

    // A broadcast sends nothing, so its effects are due as soon as the frame silence is over.
    const SimTime replyEnd = broadcast
                                 ? now
                                 : reply.start + CharacterTime(line.baudRate) *
                                                     static_cast<std::int64_t>(reply.bytes.size());
    // Queued rather than applied, so the reply still goes out with the old settings; Settle
    // applies them once replyEnd is reached.
    if (outcome.newSettings)
        pendingSettings_.emplace(replyEnd, *outcome.newSettings);
    // When one write sets both command flags, only the update is queued.
    if (outcome.update)
        pendingUpdate_ = replyEnd;
    else if (outcome.restart)
        pendingRestart_ = replyEnd;

    // A dropped reply still has its effects: the changes above are already queued.
    if (broadcast || options_.dropReplies)
        return std::nullopt;
    // XOR with a nonzero constant always changes the last CRC byte, so the master's CRC check
    // fails.
    if (options_.corruptReplies)
        reply.bytes.back() ^= 0x5A;
    return reply;
}

std::optional<Reply> Device::ReceiveInBootloader(const ByteFrame& request, const LineSettings& line,
                                                 SimTime requestEnd) {
    // Set on each frame so a change to Options between frames reaches the bootloader.
    bootloader_.SetFailWrites(options_.failTransfers);
    // The bootloader is given the current firmware version from object 2.
    const Bootloader::Outcome outcome =
        bootloader_.Receive(request, IdentificationObject(kFirmwareVersionObject));
    if (!outcome.answer)
        return std::nullopt;
    Reply reply;
    // Timed like a Modbus reply, but at the master's line settings with no Hears check.
    reply.start =
        requestEnd + FrameSilence(line.baudRate) + options_.reactionTime + options_.extraDelay;
    reply.bytes = *outcome.answer;
    const SimTime replyEnd =
        reply.start + CharacterTime(line.baudRate) * static_cast<std::int64_t>(reply.bytes.size());
    if (outcome.installed) {
        // The new firmware runs once the answer has left; the bus settings stay.
        identification_[kFirmwareVersionObject] = *outcome.installed;
        updateUntil_.reset();
        Restart(replyEnd);
    } else if (*updateUntil_ != SimTime::max()) {
        // Only reached in update mode, so updateUntil_ holds a value; an endless deadline from
        // startInUpdateMode stays endless.
        updateUntil_ = replyEnd + kUpdateTimeout; // the tool is at work: the device waits on
    }
    if (options_.dropReplies)
        return std::nullopt;
    if (options_.corruptReplies)
        reply.bytes.back() ^= 0x5A;
    return reply;
}

Device::Outcome Device::Process(const ByteFrame& request, SimTime now) {
    // request[1] exists because CrcMatches required at least four bytes.
    switch (request[1]) {
    case kReadHoldingRegisters:
        return ReadHoldingRegisters(request, now);
    case kWriteMultipleRegisters:
        return WriteMultipleRegisters(request);
    case kEncapsulatedInterface:
        return ReadDeviceIdentification(request);
    default:
        return Exception(request[1], kIllegalFunction);
    }
}

Device::Outcome Device::Exception(std::uint8_t function, std::uint8_t code) {
    // The function code with its high bit set; function 3 with code 02 gives PDU 0x83 0x02, and no
    // change is requested.
    return Outcome{{static_cast<std::uint8_t>(function | 0x80), code}, {}, false, false};
}

Device::Outcome Device::ReadHoldingRegisters(const ByteFrame& request, SimTime now) {
    // Exactly address, function, first, count and two CRC bytes.
    if (request.size() != 8)
        return Exception(kReadHoldingRegisters, kIllegalDataValue);
    const int first = Word(request, 2);
    const int count = Word(request, 4);
    // The limit keeps the byte count 2 * count at most 250, which fits the reply's single byte.
    if (count < 1 || count > kMaxReadCount)
        return Exception(kReadHoldingRegisters, kIllegalDataValue);
    // A range running past the last register is exception 02 even when its start is valid.
    if (first + count > kRegisterCount)
        return Exception(kReadHoldingRegisters, kIllegalDataAddress);

    Outcome outcome;
    outcome.pdu = {kReadHoldingRegisters, static_cast<std::uint8_t>(2 * count)};
    const MeasuredValues measured = MeasureAt(now);
    for (int address = first; address < first + count; ++address)
        AppendWord(outcome.pdu, RegisterValue(address, measured));

    // Reading the ring buffer marks it read: the device remembers where it stood.
    if (first + count > kRingBufferFirst) {
        // Updated after the registers were encoded, so this reply still shows the overflow flag
        // and last-read index from before the read.
        samplesAtLastRead_ = measured.samplesTaken;
        lastReadIndex_ = measured.ringIndex;
    }
    return outcome;
}

// Registers 0..4 are the settings block: a write is checked as a whole against the bounds the
// device documents (address 1..248, baud index 0..4, parity index 0..2, stop bits 1..2, factor
// 1..10) and refused with exception 03 if any value is outside, keeping the old settings.
// Registers 256 (update) and 257 (restart) are commands that take 1 (and 0, which does nothing).
Device::Outcome Device::WriteMultipleRegisters(const ByteFrame& request) {
    // Long enough that request[6], the byte count, can be read.
    if (request.size() < 9)
        return Exception(kWriteMultipleRegisters, kIllegalDataValue);
    const int first = Word(request, 2);
    const int count = Word(request, 4);
    const std::size_t byteCount = request[6];
    // The frame must be 7 header bytes, the data and 2 CRC bytes; writing two registers needs byte
    // count 4 and a 13-byte frame.
    if (count < 1 || count > kMaxWriteCount || byteCount != 2u * static_cast<unsigned>(count) ||
        request.size() != 9 + byteCount)
        return Exception(kWriteMultipleRegisters, kIllegalDataValue);
    // The value for a register, from the data that starts at offset 7.
    auto value = [&](int address) { return Word(request, 7 + 2 * (address - first)); };

    Outcome outcome;
    // The normal reply echoes function, first register and count.
    outcome.pdu = {kWriteMultipleRegisters};
    AppendWord(outcome.pdu, first);
    AppendWord(outcome.pdu, count);

    // Only a write lying wholly inside 0..4 changes settings; one crossing into register 5 falls
    // through to exception 02.
    if (first + count <= kSettingsRegisters) {
        // Built on a copy, so a refused value leaves settings_ as it was; the caller applies
        // newSettings.
        Settings next = settings_;
        for (int address = first; address < first + count; ++address) {
            const int v = value(address);
            bool valid = true;
            switch (address) {
            case 0:
                valid = v >= 1 && v <= kMaxSlaveAddress;
                next.address = v;
                break;
            case 1: {
                const auto baud = BaudRateOfIndex(v);
                valid = baud.has_value();
                next.line.baudRate = baud.value_or(0);
                break;
            }
            case 2: {
                const auto parity = ParityCodeOfIndex(v);
                valid = parity.has_value();
                next.line.parity = parity.value_or(0);
                break;
            }
            case 3: {
                const auto stopBits = StopBitsCodeOfValue(v);
                valid = stopBits.has_value();
                next.line.stopBits = stopBits.value_or(0);
                break;
            }
            case 4:
                valid = v >= 1 && v <= kMaxConversionFactor;
                next.factor = v;
                break;
            }
            if (!valid)
                return Exception(kWriteMultipleRegisters, kIllegalDataValue);
        }
        outcome.newSettings = next;
        return outcome;
    }

    // Covers one or both of registers 256 and 257, and nothing else.
    if (first >= kUpdateRegister && first + count <= kRestartRegister + 1) {
        for (int address = first; address < first + count; ++address) {
            const int v = value(address);
            // A value above 1 refuses the whole write, and flags set by earlier registers are
            // discarded with the exception.
            if (v > 1)
                return Exception(kWriteMultipleRegisters, kIllegalDataValue);
            if (v == 1)
                (address == kUpdateRegister ? outcome.update : outcome.restart) = true;
        }
        return outcome;
    }
    return Exception(kWriteMultipleRegisters, kIllegalDataAddress);
}

// Function 43, MEI type 14. Codes 1 to 3 stream the objects of their category from the requested
// object on (an id the device lacks starts the stream at object 0, as the standard says); code 4
// gives one object. What does not fit into one reply is announced with more-follows and the next
// object id.
Device::Outcome Device::ReadDeviceIdentification(const ByteFrame& request) {
    // A wrong MEI type, a length other than address, 43, MEI type, code, object id and CRC, or
    // identification switched off all give exception 01.
    if (!options_.identification || request.size() != 7 || request[2] != kReadDeviceIdentification)
        return Exception(kEncapsulatedInterface, kIllegalFunction);
    const int code = request[3];
    const int objectId = request[4];
    if (code < 1 || code > 4)
        return Exception(kEncapsulatedInterface, kIllegalDataValue);

    std::map<int, std::string>::const_iterator it;
    std::map<int, std::string>::const_iterator end;
    // Code 4 answers exactly one object; an id the device lacks is exception 02.
    if (code == 4) {
        it = identification_.find(objectId);
        if (it == identification_.end())
            return Exception(kEncapsulatedInterface, kIllegalDataAddress);
        end = std::next(it);
    } else {
        const int last = LastObjectOfCategory(code);
        // Code 1 with object id 5 lies past the basic category's last object 2, so the stream
        // starts at the map's first entry.
        it = objectId <= last && identification_.contains(objectId) ? identification_.find(objectId)
                                                                    : identification_.begin();
        // Streams include lower categories: code 2 ends after the last id up to 0x7F, so from
        // object 0 it sends objects 0 to 6.
        end = identification_.upper_bound(last);
    }

    Outcome outcome;
    // Function, MEI type, code, conformity, more-follows at index 4, next object id at index 5 and
    // the object count at index 6, filled in after the loop.
    outcome.pdu = {kEncapsulatedInterface,
                   kReadDeviceIdentification,
                   static_cast<std::uint8_t>(code),
                   kConformityLevel,
                   0x00,
                   0x00,
                   0};
    int objects = 0;
    for (; it != end; ++it) {
        // An object longer than 255 bytes is cut, since its length field is one byte.
        const std::size_t length = std::min<std::size_t>(it->second.size(), 255);
        // Each object needs id and length bytes plus its text; the first that would push the PDU
        // past 253 bytes ends the reply and is named as the next object to ask for.
        if (outcome.pdu.size() + 2 + length > kMaxPdu) {
            outcome.pdu[4] = 0xFF; // more follows
            outcome.pdu[5] = static_cast<std::uint8_t>(it->first);
            break;
        }
        outcome.pdu.push_back(static_cast<std::uint8_t>(it->first));
        outcome.pdu.push_back(static_cast<std::uint8_t>(length));
        outcome.pdu.insert(outcome.pdu.end(), it->second.begin(), it->second.begin() + length);
        ++objects;
    }
    outcome.pdu[6] = static_cast<std::uint8_t>(objects);
    return outcome;
}

} // namespace koravin::sim

/*
 * Builds a trend window over 900 synthetic readings, one a second, that Reading derives from the
 * waveform in Current. Each reading carries the current, two averages, a frequency, a sample
 * counter and a full ring buffer whose newest entry follows the counter. Twelve readings in the
 * middle are errors. The list model is created here and handed to the window as its child.
 */
#include "trend_window_screenshot.h"

#include "device/history/register_list_model.h"
#include "device/trend/trend_ring_buffer.h"
#include "device/trend/trend_window.h"

#include "link/register_map.h"

#include <cmath>
#include <numbers>

namespace koravin {

namespace {

constexpr std::int64_t kStart = 1772438400000; // 2026-03-02 08:00:00 UTC
constexpr int kReadings = 900;                 // one a second
constexpr int kSamplesPerReading = 50;         // the device samples every 20 ms

// A current that drifts over minutes, ripples and carries a little noise, as a load does.
double Current(double seconds) {
    // The current has three parts: a ±8% drift with a 420 s period, a ±2.5% ripple with a 0.9 s
    // period, and up to ±9 of fast noise, all around 1480. At 0 seconds it gives exactly 1480.
    constexpr double twoPi = 2 * std::numbers::pi;
    const double noise = std::sin(seconds * 7919.0) * 9;
    return 1480 * (1 + 0.08 * std::sin(twoPi * seconds / 420) +
                   0.025 * std::sin(twoPi * seconds / 0.9)) +
           noise;
}

RegisterRow Reading(int second) {
    RegisterRow row;
    // The time in milliseconds gets an offset of (second·37) mod 60 ms, so the readings are not
    // spaced exactly a second apart. Second 2 lands 14 ms after its whole second.
    row.SetTimeMs(kStart + second * 1000 + (second * 37) % 60);
    row.SetSlave(1);
    // Seconds 612 to 623 are the twelve error rows; their rows carry no register values.
    if (second >= 612 && second < 624) { // the device did not answer for twelve seconds
        row.SetError(ReplyStatus::NothingReceived);
        return row;
    }
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, 0);
    row.SetValue(4, 1);
    const double now = second;
    // Averages the last `samples` points at 20 ms spacing, ending at `now`, as a device sampling
    // every 20 ms would.
    const auto average = [&](int samples) {
        double sum = 0;
        for (int k = 0; k < samples; ++k)
            sum += Current(now - k * 0.02);
        return sum / samples;
    };
    row.SetValue(17, static_cast<std::uint16_t>(Current(now)));
    row.SetValue(18, static_cast<std::uint16_t>(average(10)));
    row.SetValue(19, static_cast<std::uint16_t>(average(50)));
    // The frequency is rounded to around 5000, with ±5 from a 170 s wave and ±1 from a fast one.
    row.SetValue(kFrequencyRegister,
                 static_cast<std::uint16_t>(std::lround(
                     5000 + 5 * std::sin(2 * std::numbers::pi * now / 170) + std::sin(now * 31))));
    // At second 899 the counter is 44950. Only its low 16 bits go into register 23, and register
    // 24 is set to 0.
    const int samples = second * kSamplesPerReading;
    row.SetValue(23, static_cast<std::uint16_t>(samples & 0xFFFF));
    row.SetValue(24, 0);
    const int newest = samples % kRingBufferEntries;
    row.SetValue(kRingIndexRegister, static_cast<std::uint16_t>(newest));
    // The last-read index is set twelve entries behind the newest one, wrapping below zero through
    // the added kRingBufferEntries.
    row.SetValue(
        kLastReadIndexRegister,
        static_cast<std::uint16_t>((newest + kRingBufferEntries - 12) % kRingBufferEntries));
    // Age 0 is written at the newest index and older samples go backwards with wraparound, so
    // every entry holds the current at its own age.
    for (int age = 0; age < kRingBufferEntries; ++age) {
        const int entry = (newest + kRingBufferEntries - age) % kRingBufferEntries;
        row.SetValue(kRingBufferFirst + entry,
                     static_cast<std::uint16_t>(Current(now - age * 0.02)));
    }
    return row;
}

} // namespace

std::unique_ptr<QWidget> MakeTrendWindowForScreenshot(QWidget* parent) {
    QStringList titles;
    // The model gets kListColumns empty column titles.
    for (int column = 0; column < kListColumns; ++column)
        titles.append(QString());
    auto* list = new RegisterListModel(titles);
    for (int second = 0; second < kReadings; ++second)
        list->InsertReading(Reading(second));
    auto window = std::make_unique<TrendWindow>(*list, parent);
    // The window takes ownership of the model, so the model is deleted together with the window.
    list->setParent(window.get()); // the list lives as long as its trend
    return window;
}

} // namespace koravin

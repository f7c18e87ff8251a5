/*
 * Builds a register window filled by hand, as it would look after a short run against one device.
 * It sets the connection fields by widget object name and writes an identification table. It then
 * inserts twelve one-second readings made by SampleReading, with a single failed reading among
 * them. Nothing touches a bus.
 */
#include "register_window_screenshot.h"

#include "device/history/register_list_model.h"
#include "device/window/register_window.h"

#include "link/line_settings.h"
#include "link/register_map.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

namespace koravin {

namespace {

// The values vary with tick so that the list rows differ. At tick 3, register 17 is 4980 + 37·3 =
// 5091, register 23 is 1200 + 150 = 1350, and the frequency is 4998 + 3 = 5001.
RegisterRow SampleReading(std::int64_t time, int tick) {
    RegisterRow row;
    row.SetTime(time);
    row.SetSlave(1);
    // A reading of 4..76 as the window starts it: reserves and status read 0.
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, 0);
    row.SetValue(4, 1);
    row.SetValue(16, 0);
    row.SetValue(17, static_cast<std::uint16_t>(4980 + 37 * (tick % 5)));
    row.SetValue(18, 5003);
    row.SetValue(19, 4998);
    row.SetValue(kFrequencyRegister, static_cast<std::uint16_t>(4998 + tick % 4));
    row.SetValue(23, static_cast<std::uint16_t>(1200 + 50 * tick));
    // Each ring-buffer entry gets 4950 + (entry·13) mod 90, so the entries stay in the range
    // 4950..5039.
    for (int entry = 0; entry < kRingBufferEntries; ++entry)
        row.SetValue(kRingBufferFirst + entry,
                     static_cast<std::uint16_t>(4950 + (entry * 13) % 90));
    return row;
}

} // namespace

std::unique_ptr<QWidget> MakeRegisterWindowForScreenshot(QWidget* parent) {
    DeviceWindowRequest request;
    request.device = {1, 3, 9600, ParityCode::Even, StopBitsCode::One};
    auto window = std::make_unique<RegisterWindow>(request, nullptr, parent);
    window->PrepareForPicture();

    // The widgets are found by object name, so these names must match the ones the register window
    // gives its widgets.
    window->findChild<QLineEdit*>(QStringLiteral("slaveAddressEdit"))->setText(QStringLiteral("1"));
    window->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))->setCurrentIndex(1);
    window->findChild<QComboBox*>(QStringLiteral("parityCombo"))->setCurrentIndex(1);
    window->findChild<QRadioButton*>(QStringLiteral("stopBits1Radio"))->setChecked(true);
    window->findChild<QLineEdit*>(QStringLiteral("factorEdit"))->setText(QStringLiteral("1"));
    // The nine texts are indexed by row, so kIdentificationRows must not exceed nine.
    const char* const identification[] = {"KORAVIN Messtechnik GmbH",
                                          "KCM-485",
                                          "2.14",
                                          "www.koravin.example",
                                          "KCM 485",
                                          "KCM-485-20A",
                                          "KC21-004748",
                                          "HW 1.3",
                                          "BL 1.05"};
    auto* info = window->findChild<QTableWidget*>(QStringLiteral("deviceInfoList"));
    for (int row = 0; row < kIdentificationRows; ++row)
        info->item(row, 1)->setText(QString::fromLatin1(identification[row]));

    // A time in seconds since the epoch; each tick adds one second.
    const std::int64_t start = 1772438400; // 2026-03-02 08:00:00 UTC
    RegisterListModel& list = window->RegisterList();
    for (int tick = 0; tick < 12; ++tick) {
        RegisterRow row = SampleReading(start + tick, tick);
        // The eighth reading is swapped for a row carrying only its time and a NothingReceived
        // error, so that the list shows a failed reading among good ones.
        if (tick == 7) {
            row = RegisterRow();
            row.SetTime(start + tick);
            row.SetError(ReplyStatus::NothingReceived);
        }
        list.InsertReading(row);
    }
    return window;
}

} // namespace koravin

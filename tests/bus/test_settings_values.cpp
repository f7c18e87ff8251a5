#include "bus/settings_values.h"

#include "link/line_settings.h"

#include <gtest/gtest.h>

using namespace koravin;

TEST(SettingsPayload, TenBytesOfTheFiveRegisters) {
    EXPECT_EQ(SettingsPayload({7, 2, 0, 1, 5}), (ByteFrame{0, 7, 0, 2, 0, 0, 0, 2, 0, 5}));
    // Unchecked values go as they are; empty selections give 255, no radio gives 0.
    EXPECT_EQ(SettingsPayload({300, -1, -1, -1, 0}),
              (ByteFrame{1, 44, 0, 255, 0, 255, 0, 0, 0, 0}));
}

TEST(SettingsPayload, ConfirmedPayloadBecomesTheWindowsSettings) {
    DeviceEntry device{1, 3, 9600, ParityCode::Even, StopBitsCode::One};
    int factor = 1;
    ApplyConfirmedPayload({0, 7, 0, 4, 0, 2, 0, 2, 0, 9}, device, factor);
    EXPECT_EQ(device.slaveAddress, 7);
    EXPECT_EQ(device.portNumber, 3);
    EXPECT_EQ(device.baudRate, 115200);
    EXPECT_EQ(device.parity, ParityCode::Odd);
    EXPECT_EQ(device.stopBits, StopBitsCode::Two);
    EXPECT_EQ(factor, 9);

    // Encodings without a meaning leave the setting.
    ApplyConfirmedPayload({0, 8, 0, 9, 0, 7, 0, 0, 1, 2}, device, factor);
    EXPECT_EQ(device.slaveAddress, 8);
    EXPECT_EQ(device.baudRate, 115200);
    EXPECT_EQ(device.parity, ParityCode::Odd);
    EXPECT_EQ(device.stopBits, StopBitsCode::Two);
    EXPECT_EQ(factor, 2); // the low byte only
}

TEST(SettingsPayload, RefusedWriteShowsTheSettingsInUse) {
    const SettingsValues typed{9, 4, 2, 0, 7};
    const SettingsValues shown =
        SettingsOfDevice({5, 3, 19200, ParityCode::None, StopBitsCode::Two}, 3, typed);
    EXPECT_EQ(shown.slaveAddress, 5);
    EXPECT_EQ(shown.baudIndex, 2);
    EXPECT_EQ(shown.parityIndex, 0);
    EXPECT_EQ(shown.stopBitsRadio, 1);
    EXPECT_EQ(shown.conversionFactor, 3);

    // A rate, parity or stop bits without an encoding leave what the controls show.
    const SettingsValues kept =
        SettingsOfDevice({5, 3, 38400, ParityCode::Mark, StopBitsCode::OneAndHalf}, 3, typed);
    EXPECT_EQ(kept.baudIndex, 4);
    EXPECT_EQ(kept.parityIndex, 2);
    EXPECT_EQ(kept.stopBitsRadio, 0);
}

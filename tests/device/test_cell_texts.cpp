/*
 * Tests how AppendCellText turns one RegisterRow cell into text: register values as the register
 * map formats them, the slave and error columns, and time stamps, plus the Windows-1252
 * conversions. The fixture fixes the time zone to UTC, so the time stamps read the same on any
 * machine. It also supplies the error texts that the error column draws from.
 */
#include "device/files/windows1252.h"
#include "device/history/register_row.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace koravin;

namespace {

class CellTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // The C library reads TZ only in tzset, so the call after setenv is needed; without it,
        // the conversions could keep the zone that was set before.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::string Cell(const RegisterRow& row, int column) {
        // Starts empty because AppendCellText appends, so the result holds only this cell's text.
        std::string out;
        AppendCellText(row, column, texts, times, out);
        return out;
    }

    // The order matters: the ErrorTexts test shows CrcMismatch taking "crc", Mismatch "mismatch",
    // NothingReceived "silent" and Malformed "unknown".
    ErrorTexts texts{"crc", "mismatch", "silent", "unknown"};
    TimeStampFormatter times;
};

} // namespace

TEST_F(CellTexts, RowIsCompact) {
    // Any field added to the row that takes it past 168 bytes fails here.
    EXPECT_LE(sizeof(RegisterRow), 168U);
}

TEST_F(CellTexts, ValuesSlaveAndEmptyCells) {
    RegisterRow row;
    // A register's column is its address minus one: register 4 shows in column 3, 22 in column 21
    // (as 50.01) and 76 in column 75.
    row.SetValue(4, 5);
    row.SetValue(22, 5001);
    row.SetValue(76, 65535);
    row.SetValue(77, 1); // no column: dropped
    EXPECT_EQ(Cell(row, kSlaveColumn), "");
    row.SetSlave(247);
    EXPECT_EQ(Cell(row, kSlaveColumn), "247");
    EXPECT_EQ(Cell(row, 3), "5");
    EXPECT_EQ(Cell(row, 21), "50.01");
    EXPECT_EQ(Cell(row, 75), "65535");
    // Register 5 was never set, so its cell stays empty rather than showing 0.
    EXPECT_EQ(Cell(row, 4), "");
    EXPECT_EQ(Cell(row, kErrorColumn), "");
    EXPECT_FALSE(row.HasError());
}

TEST_F(CellTexts, EveryValueAsTheRegisterMapFormatsIt) {
    // Each of the three registers is checked over all 65536 values against FormatRegisterValue.
    // ASSERT stops at the first difference instead of reporting thousands.
    for (const int address : {4, kFrequencyRegister, 76}) {
        RegisterRow row;
        for (unsigned value = 0; value <= 0xFFFF; ++value) {
            row.SetValue(address, static_cast<std::uint16_t>(value));
            ASSERT_EQ(Cell(row, address - 1),
                      FormatRegisterValue(address, static_cast<std::uint16_t>(value)))
                << "register " << address << " value " << value;
        }
    }
}

TEST_F(CellTexts, ErrorTexts) {
    const struct {
        ReplyStatus status;
        // Any code given is shown as "0x" plus two lowercase hex digits: 1 gives "mismatch 0x01",
        // 0xAB gives "mismatch 0xab".
        int code; // -1: none
        const char* text;
    } cases[] = {
        {ReplyStatus::NothingReceived, -1, "silent"},   {ReplyStatus::Mismatch, 1, "mismatch 0x01"},
        {ReplyStatus::Mismatch, 0xAB, "mismatch 0xab"}, {ReplyStatus::Mismatch, -1, "mismatch"},
        {ReplyStatus::CrcMismatch, -1, "crc"},          {ReplyStatus::Malformed, -1, "unknown"},
    };
    for (const auto& c : cases) {
        RegisterRow row;
        if (c.code >= 0)
            row.SetError(c.status, static_cast<std::uint8_t>(c.code));
        else
            row.SetError(c.status);
        EXPECT_TRUE(row.HasError());
        EXPECT_EQ(Cell(row, kErrorColumn), c.text);
    }
}

TEST_F(CellTexts, TimeStampsAcrossMinutesAndDays) {
    RegisterRow row;
    const std::int64_t t = 1772438399; // 2026-03-02 07:59:59 UTC
    for (const auto& [seconds, text] : std::initializer_list<std::pair<std::int64_t, const char*>>{
             {t, "2026-03-02 07:59:59"},
             {t + 1, "2026-03-02 08:00:00"},
             {t + 2, "2026-03-02 08:00:01"},
             {t - 59, "2026-03-02 07:59:00"},
             {t + 86400, "2026-03-03 07:59:59"},
         }) {
        row.SetTime(seconds);
        EXPECT_EQ(Cell(row, kTimeColumn), text);
    }
    // Kept to the millisecond, shown as the second the reading fell in.
    for (const auto& [milliseconds, text] :
         std::initializer_list<std::pair<std::int64_t, const char*>>{
             {t * 1000 + 999, "2026-03-02 07:59:59"},
             {(t + 1) * 1000, "2026-03-02 08:00:00"},
             {-1, "1969-12-31 23:59:59"},
         }) {
        // Milliseconds are floored to the second: t*1000+999 still shows t, and -1 shows the
        // second before the epoch instead of rounding toward zero.
        row.SetTimeMs(milliseconds);
        EXPECT_EQ(Cell(row, kTimeColumn), text);
    }
}

TEST(Windows1252, EncodesTheToolsTextsAndReplacesTheRest) {
    EXPECT_EQ(ToWindows1252(u"Periodenzähler ÄÖÜß"), "Periodenz\xe4hler \xc4\xd6\xdc\xdf");
    EXPECT_EQ(ToWindows1252(u"€ – „x“"), "\x80 \x96 \x84x\x93");
    // Each character the code page cannot hold becomes one '?', even the emoji that takes two
    // UTF-16 units.
    EXPECT_EQ(ToWindows1252(u"Ω 😀 x"), "? ? x");
}

TEST(Windows1252, DecodesIdentificationBytes) {
    // A byte the code page leaves undefined comes back as the code point of the same number; it is
    // not dropped.
    EXPECT_EQ(FromWindows1252("M\xfc\x80\x81"), QString::fromUtf8("Mü€\u0081"));
}

// What koravin-cli prints, below the commands: JSON strings, time stamps, the language it chooses
// and the texts it fills.
#include "cli/cli_texts.h"
#include "cli/json.h"
#include "cli/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace koravin::cli {
namespace {

TEST(CliJson, StringsAreEscapedAndStayValidUtf8) {
    struct Case {
        std::string_view text;
        std::string json;
    };
    for (const auto& [text, json] : {
             // Invalid input is replaced per byte: a lone lead byte gives one U+FFFD and keeps the
             // following x, a cut two-byte start gives two, and the three bytes encoding a
             // surrogate give three.
             Case{"plain", R"("plain")"},
             Case{"a \"quote\" and a \\", R"("a \"quote\" and a \\")"},
             Case{"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
             Case{std::string_view("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
             Case{"Z\xc3\xa4hler \xe2\x82\xac", "\"Z\xc3\xa4hler \xe2\x82\xac\""},
             // bytes that are no UTF-8 become U+FFFD: a lone byte, a cut sequence, a surrogate
             Case{"\xe4x", "\"\xef\xbf\xbdx\""},
             Case{"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
             Case{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
         })
        EXPECT_EQ(JsonString(text), json) << json;
    // Members keep the order they were added in, with no spaces between the tokens.
    EXPECT_EQ(JsonObject().Add("a", 1).Add("b", "x").AddNull("c").Add("d", true).Text(),
              R"({"a":1,"b":"x","c":null,"d":true})");
}

// The time zone for one test.
class TimeZone {
public:
    // The previous TZ is kept for the destructor; tzset makes the local time functions see the new
    // zone at once.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        // With no TZ set before, the variable is removed instead of being set to an empty value.
        m_old ? setenv("TZ", m_old->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(CliTime, Iso8601WithMillisecondsAndTheOffset) {
    using namespace std::chrono;
    // In CET, March 3 is before the switch to summer time, so it is UTC+1, 15:03. POSIX zones
    // count west as positive: IST-5:30 is +05:30, 19:33, and NST3:30 is -03:30. Adding 875 ms
    // makes 14:03:23.000 UTC, so the milliseconds carry into the second.
    const auto time = system_clock::time_point(milliseconds(1'614'780'202'125)); // 14:03:22.125 UTC
    {
        const TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(IsoTime(time), "2021-03-03T15:03:22.125+01:00");
        EXPECT_EQ(ListTime(time), "2021-03-03 15:03:22.125");
    }
    {
        const TimeZone zone("IST-5:30");
        EXPECT_EQ(IsoTime(time), "2021-03-03T19:33:22.125+05:30");
    }
    {
        const TimeZone zone("NST3:30");
        EXPECT_EQ(IsoTime(time + milliseconds(875)), "2021-03-03T10:33:23.000-03:30");
    }
    const TimeZone zone("UTC0");
    // Before 1970 the second rounds down, as the register list's time stamps do.
    EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(-1))), "1969-12-31T23:59:59.999+00:00");
    EXPECT_EQ(ListTime(system_clock::time_point(milliseconds(-1))), "1969-12-31 23:59:59.999");
}

// The environment for one test: the given variables, the others of the locale unset.
class LocaleEnvironment {
public:
    // All four variables are unset first, so none inherited from the test's own environment
    // decides the language.
    LocaleEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : kNames) {
            if (const char* old = std::getenv(name))
                m_old.emplace_back(name, old);
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name, value, 1);
    }
    // Unsetting all four again before restoring the saved values clears any variable the test set
    // that was not set before.
    ~LocaleEnvironment() {
        for (const char* name : kNames)
            unsetenv(name);
        for (const auto& [name, value] : m_old)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::pair<std::string, std::string>> m_old;
};

TEST(CliLanguage, TheLocalesGermanOrEnglishElseUsEnglish) {
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> environment;
        LanguageId language;
    };
    // The cases show the order: LC_ALL wins over LC_MESSAGES, LC_MESSAGES wins over LANG, LANGUAGE
    // counts only under a locale other than C and its first entry decides, an empty LANGUAGE is
    // ignored, and any locale other than German or English gives US English.
    for (const auto& [environment, language] : {
             Case{{}, kUsEnglish},
             Case{{{"LANG", "de_CH.UTF-8"}}, 2055},
             Case{{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "de_AT.UTF-8"}}, 3079},
             Case{{{"LC_MESSAGES", "de_AT.UTF-8"}, {"LC_ALL", "en_IE.UTF-8"}}, 6153},
             Case{{{"LANG", "fr_FR.UTF-8"}}, kUsEnglish},
             Case{{{"LANG", "C"}, {"LANGUAGE", "de"}}, kUsEnglish}, // the C locale is English
             Case{{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de_DE:en"}}, kGerman},
             Case{{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, kGerman},
         }) {
        const LocaleEnvironment set(environment);
        EXPECT_EQ(LanguageOfEnvironment(), language) << language;
    }
}

TEST(CliTexts, NumberedTextsFilledAndReplyErrorsAsTheListShowsThem) {
    // Placeholders are filled in order from the list; one left without a value stays as written.
    EXPECT_EQ(FillText("%s: %i of %u", {"COM3", "5", "7"}), "COM3: 5 of 7");
    EXPECT_EQ(FillText("%s and %s", {"one"}), "one and %s");
    const Texts german(kGerman);
    ReplyEvaluation reply;
    reply.status = ReplyStatus::Mismatch;
    reply.errorCode = 0x0b;
    EXPECT_EQ(german.ReplyError(reply), "Slaveadresse/Funktion passt nicht. Fehlercode: 0x0b");
    // Without an error code the text ends after "Fehlercode:" with no number.
    reply.errorCode.reset(); // a mismatching reply shorter than three bytes
    EXPECT_EQ(german.ReplyError(reply), "Slaveadresse/Funktion passt nicht. Fehlercode:");
    reply.status = ReplyStatus::Malformed;
    EXPECT_EQ(german.ReplyError(reply), "Unbekannter Fehler.");
    reply.status = ReplyStatus::CrcMismatch;
    EXPECT_EQ(Texts(kUsEnglish).ReplyError(reply), "crc mismatch");
}

} // namespace
} // namespace koravin::cli

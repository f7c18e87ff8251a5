/*
 * Checks how SerialErrorText turns a SerialError into the message the technician sees. For a plain
 * error code, the text starts with the system's own text from GetErrorText, and a few codes add a
 * hint in the current language. For a failure that carries a PortFailure, the text names the port
 * and describes the problem in the current language. Each case is rendered once in German and once
 * in US English by switching SetCurrentLanguage between the two calls, and the fixture puts US
 * English back after every test.
 */
#include "app/serial_error_text.h"
#include "app/texts.h"

#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace koravin {
namespace {

// The destructor restores US English, so whatever language a test leaves behind, the next test
// starts in US English.
struct SerialErrorTextTest : ::testing::Test {
    ~SerialErrorTextTest() override { SetCurrentLanguage(kUsEnglish); }
};

// The system's text first, then a hint in the tool's language for what the technician can do.
TEST_F(SerialErrorTextTest, FailuresTheTechnicianCanActOnCarryAHintInTheCurrentLanguage) {
    // One plain error code and one word from its expected hint in each language.
    struct Case {
        std::uint32_t code;
        const char* german; // a word of the hint in each language
        const char* english;
    };
    // Several codes share one hint. Both permission codes name the same group, the three
    // device-level codes the same unplugged wording, and a missing device the plugged-in wording.
    const Case cases[] = {
        {EACCES, "Gruppe \"dialout\"", "group \"dialout\""},
        {EPERM, "Gruppe \"dialout\"", "group \"dialout\""},
        {EIO, "abgezogen", "unplugged"},
        {ENXIO, "abgezogen", "unplugged"},
        {ENODEV, "abgezogen", "unplugged"},
        {ENOENT, "eingesteckt", "plugged in"},
    };
    // The same SerialError is rendered twice, once per language. The system text is taken once
    // beforehand and serves as the expected prefix for both.
    for (const Case& c : cases) {
        const SerialError failure(c.code);
        const QString system = QString::fromStdString(failure.GetErrorText());
        SetCurrentLanguage(kGerman);
        const QString german = SerialErrorText(failure);
        SetCurrentLanguage(kUsEnglish);
        const QString english = SerialErrorText(failure);

        // The system text is not translated, so both languages must begin with it verbatim.
        EXPECT_TRUE(german.startsWith(system) && english.startsWith(system)) << c.code;
        EXPECT_TRUE(german.contains(QString::fromUtf8(c.german))) << c.code;
        EXPECT_TRUE(english.contains(QString::fromUtf8(c.english))) << c.code;
        // The German text must not hold the English hint word, which catches a hint that stays in
        // English under German.
        EXPECT_FALSE(german.contains(QString::fromUtf8(c.english))) << c.code;
    }
}

// Codes with nothing for the technician to do get no hint: the result equals the system text
// exactly, with nothing appended.
TEST_F(SerialErrorTextTest, OtherFailuresShowTheSystemTextAlone) {
    for (const std::uint32_t code : {EBUSY, EINVAL, ENOTTY}) {
        const SerialError failure(code);
        EXPECT_EQ(SerialErrorText(failure), QString::fromStdString(failure.GetErrorText()));
    }
}

// Builds a PortFailure field by field. The defaults leave the setting at None and the strings
// empty, for problems that carry only the port.
PortFailure Failure(PortProblem problem, std::string port, PortSetting setting = PortSetting::None,
                    std::string requested = {}, std::string answered = {}, std::string text = {}) {
    PortFailure failure;
    failure.problem = problem;
    failure.port = std::move(port);
    failure.setting = setting;
    failure.requested = std::move(requested);
    failure.answered = std::move(answered);
    failure.text = std::move(text);
    return failure;
}

// A port on the network names itself and what went wrong there, in the tool's language, and
// speaks of no adapter.
TEST_F(SerialErrorTextTest, PortsOnTheNetworkTellWhatWentWrongThere) {
    // The port name that every network row uses and that every text must contain.
    const std::string url = "rfc2217://plant-gw:4001";
    // One row: the error code, the port failure, and the fragments each language's text must hold
    // beside the port.
    struct Case {
        std::uint32_t code;
        PortFailure failure;
        std::vector<const char*> german; // what the German text holds beside the port
        std::vector<const char*> english;
    };
    // The code alone does not decide the wording. The two ETIMEDOUT rows differ only in the
    // setting: without one the text speaks of negotiating, with Purge it speaks of the receive
    // buffer. The BadEntry row uses a file path as the port and expects its text quoted back.
    const Case cases[] = {
        {EINVAL,
         Failure(PortProblem::BadEntry, "/home/t/.config/koravin/ports/COM10", PortSetting::None,
                 "", "", "rfc2217:/gw"),
         {"/home/t/.config/koravin/ports/COM10", "\"rfc2217:/gw\"", "weder"},
         {"/home/t/.config/koravin/ports/COM10", "\"rfc2217:/gw\"", "neither"}},
        {ENXIO,
         Failure(PortProblem::HostNotFound, url, PortSetting::None, "", "",
                 "Name or service not known"),
         {"Rechnername", "Name or service not known"},
         {"host name", "Name or service not known"}},
        {ECONNREFUSED,
         Failure(PortProblem::Unreachable, url),
         {"Keine Verbindung"},
         {"cannot connect"}},
        {EPROTONOSUPPORT,
         Failure(PortProblem::NotRfc2217, url),
         {"RFC 2217", "tcp://"},
         {"RFC 2217", "tcp://"}},
        {ETIMEDOUT, Failure(PortProblem::NoAnswer, url), {"Aushandeln"}, {"negotiating"}},
        {ETIMEDOUT,
         Failure(PortProblem::NoAnswer, url, PortSetting::Purge),
         {"Empfangspuffers"},
         {"receive buffer"}},
        {EINVAL,
         Failure(PortProblem::SettingRefused, url, PortSetting::Parity, "even", "none"),
         {"Parity even", "meldet none"},
         {"parity even", "reports none"}},
        {EINVAL,
         Failure(PortProblem::SettingRefused, url, PortSetting::DataBits, "8", "7"),
         {"Datenbits 8", "meldet 7"},
         {"data bits 8", "reports 7"}},
        {EIO,
         Failure(PortProblem::ConnectionLost, url),
         {"abgerissen", "vom Server geschlossen"},
         {"lost", "closed by the server"}},
    };
    // Renders each row in both languages and checks the port, the listed fragments, the line
    // ending and the absence of the word adapter.
    for (const Case& c : cases) {
        // Unlike the plain codes above, this error carries the PortFailure that the wording is
        // built from.
        const SerialError failure(c.code, c.failure);
        SetCurrentLanguage(kGerman);
        const QString german = SerialErrorText(failure);
        SetCurrentLanguage(kUsEnglish);
        const QString english = SerialErrorText(failure);
        // Every failed expectation in this iteration is reported together with the English text,
        // so the failing row can be told apart.
        SCOPED_TRACE(english.toStdString());
        // Both languages name the port itself, whatever the problem.
        EXPECT_TRUE(german.contains(QString::fromStdString(c.failure.port)));
        EXPECT_TRUE(english.contains(QString::fromStdString(c.failure.port)));
        for (const char* part : c.german)
            EXPECT_TRUE(german.contains(QString::fromUtf8(part))) << german.toStdString();
        for (const char* part : c.english)
            EXPECT_TRUE(english.contains(QString::fromUtf8(part)));
        // These texts are translated throughout, so German and English never coincide, unlike the
        // system-text-only case.
        EXPECT_NE(german, english);
        // Every network text ends with a line break in both languages.
        EXPECT_TRUE(german.endsWith(QLatin1Char('\n')) && english.endsWith(QLatin1Char('\n')));
        // No adapter is mentioned for a network port; this is checked on the English text only.
        EXPECT_FALSE(english.contains(QStringLiteral("adapter")));
    }
}

} // namespace
} // namespace koravin

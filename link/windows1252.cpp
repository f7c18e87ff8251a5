/*
 * Converts between Windows-1252 bytes, single Unicode characters and UTF-8. Windows1252Character
 * looks a byte up in kHighControls only for 0x80..0x9F and otherwise takes the byte's value as the
 * character. Windows1252Byte goes the other way. TextAsUtf8 first checks the whole input with
 * IsUtf8, and only if that fails converts each byte through Windows1252Character and AppendUtf8.
 */
#include "windows1252.h"

#include <array>

namespace koravin {

namespace {

// The characters of bytes 0x80..0x9F, where the code page differs from Latin-1; 0 where the
// byte is undefined.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Takes one to three bytes, since a char16_t never exceeds 0xFFFF. For 0xE9: 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& text, char16_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Checks each lead byte's form and that its continuation bytes match 10xxxxxx. A lone 0xE9 at the
// end announces three bytes but has none after it, so the text counts as not UTF-8.
bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        // Lead bytes 0xC0 and 0xC1 and any 0xF8 and above are refused, as is a sequence cut off at
        // the end.
        if (length == 0 || (length == 2 && lead < 0xC2) || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

char16_t Windows1252Character(std::uint8_t byte) {
    // A 0 in the table falls back to the byte's own value.
    const char16_t high = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : 0;
    return high != 0 ? high : char16_t{byte};
}

std::optional<std::uint8_t> Windows1252Byte(char16_t c) {
    // ASCII and 0xA0..0xFF are their own byte; every other character must appear in the table, or
    // there is no byte for it.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string text;
    // The output has at least as many bytes as the input, since each byte gives one to three.
    text.reserve(bytes.size());
    for (const char byte : bytes)
        AppendUtf8(text, Windows1252Character(static_cast<std::uint8_t>(byte)));
    return text;
}

std::string TextAsUtf8(std::string_view bytes) {
    // Decides for the whole input: a single invalid sequence anywhere makes every byte count as
    // Windows-1252.
    return IsUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

} // namespace koravin

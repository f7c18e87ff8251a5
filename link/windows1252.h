#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace koravin {

// The Windows-1252 code page, in which the device's identification objects, the files and the
// update tool's log travel: one byte a character.

// The character of a byte; the five bytes the code page leaves undefined stay the control
// characters of the same value.
char16_t Windows1252Character(std::uint8_t byte);
// The byte of a character of the basic plane, or none where the code page lacks it.
std::optional<std::uint8_t> Windows1252Byte(char16_t character);

// Windows-1252 bytes as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);
// Text from a device or a tool for a UTF-8 terminal: kept where it is UTF-8, else read as
// Windows-1252.
std::string TextAsUtf8(std::string_view bytes);

} // namespace koravin

/*
 * Converts between Qt text and Windows-1252 bytes one character at a time, through Windows1252Byte
 * and Windows1252Character.
 */
#include "windows1252.h"

#include "link/windows1252.h"

#include <cstdint>

namespace koravin {

std::string ToWindows1252(QStringView text) {
    std::string bytes;
    // The count of UTF-16 units bounds the output, since a surrogate pair yields one byte.
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bytes.push_back(static_cast<char>(Windows1252Byte(c).value_or('?')));
        // A character beyond the basic plane is one '?', not two.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return bytes;
}

QString FromWindows1252(std::string_view bytes) {
    // Each byte becomes one character, so the text has exactly as many characters as there are
    // bytes.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[static_cast<qsizetype>(i)] =
            QChar(Windows1252Character(static_cast<std::uint8_t>(bytes[i])));
    }
    return text;
}

} // namespace koravin

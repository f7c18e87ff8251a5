#pragma once

#include "link/number_text.h"

#include <QString>

namespace koravin {

// The number-text rule for a text from a control or a list cell.
inline int ParseNumberText(const QString& text) {
    return ParseNumberText(std::string_view(text.toStdString()));
}

} // namespace koravin

#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace koravin {

// The tool's own pictures, drawn from the SVGs in the resources.
namespace Images {
inline const QString kGermanFlag = QStringLiteral(":/images/flag_de.svg");
inline const QString kUnionFlag = QStringLiteral(":/images/flag_uk.svg");
inline const QString kLogo = QStringLiteral(":/images/logo.svg");
inline const QString kApplicationIcon = QStringLiteral(":/images/app_icon.svg");
} // namespace Images

// The SVG drawn into a transparent pixmap of that size (device pixels follow the screen's
// scale); keepAspect centres it at its own proportions instead of stretching it.
QPixmap RenderSvg(const QString& resource, QSize size, bool keepAspect);

// The application icon (big and small window icon of every window).
QIcon ApplicationIcon();

} // namespace koravin

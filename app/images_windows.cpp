// The pictures where Qt has no SVG renderer (the Windows build): PNGs drawn from the same SVG
// files at build time (tools/render_images), scaled to the size asked.
#include "images.h"

#include <QGuiApplication>
#include <QPainter>

#include <mutex>

static void RegisterImages() {
    Q_INIT_RESOURCE(koravin_images);
}

namespace koravin {

QPixmap RenderSvg(const QString& resource, QSize size, bool keepAspect) {
    static std::once_flag registered;
    std::call_once(registered, RegisterImages);
    QString png = resource;
    png.replace(png.size() - 4, 4, QStringLiteral(".png"));
    const QImage image(png);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    const QSize target = (QSizeF(size) * ratio).toSize();
    const QImage scaled = image.scaled(
        target, keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    // Centred at its own proportions, as the SVG renderer does.
    const QPointF corner((target.width() - scaled.width()) / (2 * ratio),
                         (target.height() - scaled.height()) / (2 * ratio));
    QImage placed = scaled;
    placed.setDevicePixelRatio(ratio);
    painter.drawImage(corner, placed);
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(RenderSvg(Images::kApplicationIcon, QSize(side, side), true));
    return icon;
}

} // namespace koravin

/*
 * Draws resource SVGs into transparent pixmaps scaled for the screen and builds the application
 * icon from six square renderings, registering the resources once before the first drawing.
 */
#include "images.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

// The pictures live in this library; a static library's resources must be registered by hand.
static void RegisterImages() {
    Q_INIT_RESOURCE(koravin);
}

namespace koravin {

QPixmap RenderSvg(const QString& resource, QSize size, bool keepAspect) {
    static std::once_flag registered;
    std::call_once(registered, RegisterImages);
    // At ratio 2 a 32×32 request gives a 64×64 pixmap, drawn into a 32×32 logical rectangle; with
    // no application the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (keepAspect)
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(RenderSvg(Images::kApplicationIcon, QSize(side, side), true));
    return icon;
}

} // namespace koravin

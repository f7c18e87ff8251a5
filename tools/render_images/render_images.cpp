// koravin-render-images SIZE OUTPUT_FOLDER FILE.svg...
// Draws each SVG into a transparent PNG of the same name whose longer side is SIZE pixels, at
// the SVG's own proportions.
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // This is set before the application is created, so Qt uses the offscreen platform and needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    bool sizeRead = false;
    // At least one SVG must follow SIZE and the folder. With fewer arguments sizeRead stays false
    // and the usage is printed. toInt also fails on text that is not a number.
    const int side = arguments.size() > 3 ? arguments[1].toInt(&sizeRead) : 0;
    if (!sizeRead || side <= 0) {
        std::fputs("usage: koravin-render-images SIZE OUTPUT_FOLDER FILE.svg...\n", stderr);
        return 2;
    }
    const QString folder = arguments[2];
    for (const QString& file : arguments.mid(3)) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "koravin-render-images: %s is no SVG\n", qPrintable(file));
            // The first bad file ends the run with status 1, and PNGs already written stay.
            return 1;
        }
        // The SVG's default size is scaled to fit a SIZE by SIZE square: a 200×100 SVG at SIZE 64
        // becomes 64×32.
        const QSize size = renderer.defaultSize().scaled(side, side, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage is uninitialised, so it is cleared to transparent before painting.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // completeBaseName keeps everything before the last dot, so a.b.svg becomes a.b.png.
        const QString output =
            folder + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".png");
        if (!image.save(output)) {
            std::fprintf(stderr, "koravin-render-images: cannot write %s\n", qPrintable(output));
            return 1;
        }
    }
    return 0;
}

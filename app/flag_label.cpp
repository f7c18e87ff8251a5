#include "flag_label.h"

#include "images.h"

#include <QMouseEvent>

namespace koravin {

FlagLabel::FlagLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
}

void FlagLabel::ShowLanguage(LanguageId language) {
    m_german = PrimaryLanguageOf(language) == kPrimaryGerman;
    Render();
}

void FlagLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

void FlagLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Render();
}

void FlagLabel::Render() {
    if (size().isEmpty())
        return;
    setPixmap(RenderSvg(m_german ? Images::kGermanFlag : Images::kUnionFlag, size(), false));
}

} // namespace koravin

#include "flag_label.h"

#include "images.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace koravin {

namespace {

// The flag as assistive technology sees it: a button whose press switches the language.
class FlagAccessible final : public QAccessibleWidget {
public:
    explicit FlagAccessible(FlagLabel* flag) : QAccessibleWidget(flag, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction())
            emit static_cast<FlagLabel*>(widget())->activated();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* CreateFlagAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(FlagLabel::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new FlagAccessible(static_cast<FlagLabel*>(object));
    return nullptr;
}

} // namespace

FlagLabel::FlagLabel(QWidget* parent) : QLabel(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(CreateFlagAccessible), true);
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    // Reached by Tab only: a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void FlagLabel::ShowLanguage(LanguageId language) {
    m_german = PrimaryLanguageOf(language) == kPrimaryGerman;
    // Named after the language a press switches to, in that language's own words.
    setAccessibleName(LoadText(m_german ? 10251 : 10250));
    setAccessibleDescription(LoadText(10252));
    Render();
}

void FlagLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated();
    QLabel::mouseDoubleClickEvent(event);
}

void FlagLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit activated();
        return;
    }
    QLabel::keyPressEvent(event);
}

void FlagLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The style's focus frame is a faint line that the flag's own edge hides; a frame in the
    // highlight colour shows on every flag.
    QPainter painter(this);
    painter.setPen(
        QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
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

/*
 * Makes a rich-text label hold one link that Tab reaches directly and that assistive technology
 * presents as a link. The first label constructed installs an accessibility factory whose Link
 * interface has a press action that emits linkActivated with the target SetLink stored, as a click
 * does.
 */
#include "link_label.h"

#include <QAccessibleWidget>
#include <QFocusEvent>

namespace koravin {

namespace {

class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        auto* link = static_cast<LinkLabel*>(widget());
        if (action == pressAction())
            emit link->linkActivated(link->Target());
        else
            QAccessibleWidget::doAction(action);
    }
};

// Returns nullptr for any other class, so Qt builds its usual interface for those objects.
QAccessibleInterface* CreateLinkAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    // The static's initialisation runs once, so the factory is installed a single time however
    // many labels exist.
    static const bool factoryInstalled = (QAccessible::installFactory(CreateLinkAccessible), true);
    Q_UNUSED(factoryInstalled);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(false);
}

void LinkLabel::SetLink(const QString& shownText, const QString& target) {
    m_target = target;
    // Both parts are escaped, so a target or text holding markup characters shows as written.
    setText(QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(target.toHtmlEscaped(), shownText.toHtmlEscaped()));
    setAccessibleName(shownText);
    setAccessibleDescription(target);
    setToolTip(target);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // Tab and Shift+Tab arrive at the link itself, which shows the focus and takes Enter.
    const Qt::FocusReason reason = event->reason();
    if (!m_target.isEmpty() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
        QLabel::focusNextPrevChild(true);
}

bool LinkLabel::focusNextPrevChild(bool next) {
    // The label holds one link: Tab and Shift+Tab leave it at once.
    return QWidget::focusNextPrevChild(next);
}

} // namespace koravin

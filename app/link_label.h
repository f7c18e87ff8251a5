#pragma once

#include <QLabel>

namespace koravin {

// A link that opens with a click, and with Enter once Tab has reached it: Tab lands on the link
// itself (a plain label with a link needs a second Tab for that). Assistive technology sees a
// link named by its text, whose press action opens it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    void SetLink(const QString& shownText, const QString& target);
    QString Target() const { return m_target; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString m_target;
};

} // namespace koravin

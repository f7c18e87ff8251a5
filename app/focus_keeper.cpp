#include "focus_keeper.h"

namespace koravin {

void FocusKeeper::Change(QWidget& window, const std::function<void()>& change) {
    QWidget* const before = window.focusWidget();
    change();
    QWidget* const after = window.focusWidget();
    if (after != before && before && !before->isEnabled()) {
        // The change took the focus away; where it goes back is the first control it left.
        if (!m_left || before == m_movedTo) {
            if (!m_left)
                m_left = before;
            m_movedTo = after;
        }
        return;
    }
    if (m_left && m_left->isEnabled()) {
        if (after == m_movedTo)
            m_left->setFocus();
        m_left = nullptr;
        m_movedTo = nullptr;
    }
}

} // namespace koravin

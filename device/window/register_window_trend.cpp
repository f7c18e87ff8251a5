// The register window's live trend: one window over its register list.
#include "register_window.h"

#include "device/trend/trend_window.h"

namespace koravin {

void RegisterWindow::ShowTrend() {
    if (!m_model)
        return;
    if (!m_trendWindow) {
        m_trendWindow = new TrendWindow(*m_model, this);
        // A child window stays on screen when its parent hides: it closes with this one.
        connect(this, &QDialog::finished, m_trendWindow, &QWidget::close);
    }
    m_trendWindow->show();
    m_trendWindow->raise();
    m_trendWindow->activateWindow();
}

} // namespace koravin

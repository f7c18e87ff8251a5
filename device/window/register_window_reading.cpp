// The register window's read block: single and cyclic readings into the register list.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/gui_thread_wait.h"
#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/modbus_master.h"
#include "link/number_text.h"
#include "link/serial_port.h"

#include <algorithm>

namespace koravin {

namespace {
constexpr int kFunctionReadRegisters = 3;
// A timer period of 0 would fire without pause; the system's timers never go below 10 ms.
constexpr unsigned kShortestTimerPeriod = 10;
// The longest cycle a technician can mean: a day. Far beyond it the timer would never fire.
constexpr unsigned kLongestCyclePeriod = 24U * 60U * 60U * 1000U;

int NumberOf(const QLineEdit* edit) {
    return ParseNumberText(edit->text().toStdString());
}
} // namespace

void RegisterWindow::OnReadButton() {
    const int start = NumberOf(m_ui->startAddressEdit);
    const int count = NumberOf(m_ui->countEdit);
    if (m_ui->cyclicCheck->isChecked()) {
        if (IsCyclicReading())
            StopCyclicReading();
        else
            StartCyclicReading(start, count);
        return;
    }
    StopCyclicReading();
    SingleReading(start, count);
}

void RegisterWindow::StartCyclicReading(int start, int count) {
    m_ui->readButton->setText(LoadText(10030));
    EnableReadInputs(false);
    ModbusMaster::BuildRequest(m_cycleRequest, m_session.Device().slaveAddress,
                               kFunctionReadRegisters, start, count, 0);
    auto period = static_cast<unsigned>(NumberOf(m_ui->periodEdit));
    m_cycleStart = start;
    const auto minCycleTime = static_cast<unsigned>(m_session.Timing().minCycleTime.count());
    // A period out of bounds is brought into them, and the field shows the period in use.
    const unsigned bounded =
        std::clamp(period, std::min(minCycleTime, kLongestCyclePeriod), kLongestCyclePeriod);
    if (bounded != period) {
        period = bounded;
        m_ui->periodEdit->setText(QString::number(period));
    }
    // No reading now: the first follows one period later.
    m_cycleTimer.start(static_cast<int>(std::max(period, kShortestTimerPeriod)));
}

void RegisterWindow::StopCyclicReading() {
    m_cycleTimer.stop();
    m_ui->readButton->setText(LoadText(10029));
    EnableReadInputs(true);
}

void RegisterWindow::EnableReadInputs(bool enable) {
    for (QWidget* widget : std::initializer_list<QWidget*>{m_ui->cyclicCheck, m_ui->periodEdit,
                                                           m_ui->startAddressEdit, m_ui->countEdit,
                                                           m_ui->applyButton})
        widget->setEnabled(enable);
}

void RegisterWindow::SingleReading(int start, int count) {
    try {
        m_session.BuildRequest(kFunctionReadRegisters, start, count, 0);
        m_session.Send(m_session.Request(), true, m_session.Timing().responseDelay);
        EvaluateResponse(m_session.Request(), start, true);
    } catch (const SerialError& failure) {
        m_session.Close(); // the next reading opens it again
        ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n'), 10095,
                       MessageStyle::WarningOk);
        StopCyclicReading();
    }
}

void RegisterWindow::OnCycleTick() {
    // The technician works beside the cyclic reading: a click during a tick waits for its end.
    const BackgroundWork background;
    try {
        m_session.Send(m_cycleRequest, true, m_session.Timing().responseDelay);
        EvaluateResponse(m_cycleRequest, m_cycleStart, true);
    } catch (const SerialError& failure) {
        // Stopped before the box, so that no tick runs while it is open; the port is let go
        // and the next reading opens it again.
        StopCyclicReading();
        m_session.Close();
        ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057), 10095,
                       MessageStyle::WarningOk);
    }
}

} // namespace koravin

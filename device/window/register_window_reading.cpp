// The register window's read block: single and cyclic readings into the register list.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/bus_client.h"
#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "bus/read_timing.h"
#include "bus/reading.h"
#include "link/number_text.h"
#include "link/wait.h"

#include <algorithm>

namespace koravin {

namespace {
// A period of 0 would read without pause; the shortest the cyclic reading takes is 10 ms.
constexpr unsigned kShortestTimerPeriod = 10;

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
    StartSingleReading(start, count);
}

void RegisterWindow::StartCyclicReading(int start, int count) {
    m_ui->readButton->setText(LoadText(10030));
    EnableReadInputs(false);
    auto period = static_cast<unsigned>(NumberOf(m_ui->periodEdit));
    // A period out of bounds is brought into them, and the field shows the period in use.
    const auto bounded = static_cast<unsigned>(
        BoundedCyclePeriod(std::chrono::milliseconds(period), m_timing).count());
    if (bounded != period) {
        period = bounded;
        m_ui->periodEdit->setText(QString::number(period));
    }
    m_cyclePeriod = std::chrono::milliseconds(std::max(period, kShortestTimerPeriod));
    // The same request at every tick, on the bus's own timer; the first one period from now.
    const auto firstTick = SteadyNow() + m_cyclePeriod;
    m_cycle = std::make_shared<CyclicReading>(
        ReadingRequest{m_device, start, count, m_timing.responseDelay}, m_cyclePeriod, firstTick,
        CyclicReading::Callbacks{
            m_bus->OnGui<const RegisterReading&>(
                [this](const RegisterReading& reading) { AddReading(reading); }),
            m_bus->OnGui<const SerialError&>([this](const SerialError& failure) {
                // Stopped before the box, so that the window shows it stopped while the box is
                // open; the port was let go, and the next reading opens it again.
                StopCyclicReading();
                ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057),
                               10095, MessageStyle::WarningOk);
            }),
            {}});
    m_bus->PostAt(firstTick, m_cycle);
}

void RegisterWindow::StopCyclicReading() {
    // A reading under way still comes in; no further one is taken.
    if (m_cycle)
        m_cycle->RequestStop();
    m_cycle.reset();
    m_ui->readButton->setText(LoadText(10029));
    EnableReadInputs(true);
    ShowBusy(IsBusy());
}

void RegisterWindow::EnableReadInputs(bool enable) {
    m_focus.Change(*this, [&] {
        for (QWidget* widget : std::initializer_list<QWidget*>{m_ui->cyclicCheck, m_ui->periodEdit,
                                                               m_ui->startAddressEdit,
                                                               m_ui->countEdit, m_ui->applyButton})
            widget->setEnabled(enable);
    });
}

void RegisterWindow::StartSingleReading(int start, int count) {
    m_bus->Start(std::make_shared<SingleReading>(
        ReadingRequest{m_device, start, count, m_timing.responseDelay},
        m_bus->Finishing<const SingleReading::Result&>([this](const SingleReading::Result& result) {
            if (result.reading) {
                AddReading(*result.reading);
            } else if (result.failure) {
                ShowMessageBox(SerialErrorText(*result.failure) + QLatin1Char('\n'), 10095,
                               MessageStyle::WarningOk);
                StopCyclicReading();
            }
        })));
}

} // namespace koravin

// The register window for the keyboard and for assistive technology: Tab order, names in the
// current language.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/texts.h"

namespace koravin {

void RegisterWindow::SetUpKeyboard() {
    // Tab walks from control to control; inside a list the arrow keys move.
    for (QAbstractItemView* list :
         std::initializer_list<QAbstractItemView*>{m_ui->deviceInfoList, m_ui->registerList})
        list->setTabKeyNavigation(false);
}

void RegisterWindow::NameControls() {
    // A label beside a field names it, for screen readers as for Alt+letter.
    const struct {
        QLabel* label;
        QWidget* field;
    } buddies[] = {
        {m_ui->deviceInfoHeading, m_ui->deviceInfoList},
        {m_ui->slaveAddressLabel, m_ui->slaveAddressEdit},
        {m_ui->baudRateLabel, m_ui->baudRateCombo},
        {m_ui->parityLabel, m_ui->parityCombo},
        {m_ui->factorLabel, m_ui->factorEdit},
        {m_ui->startAddressLabel, m_ui->startAddressEdit},
        {m_ui->countLabel, m_ui->countEdit},
        {m_ui->periodUnitLabel, m_ui->periodEdit},
    };
    for (const auto& [label, field] : buddies)
        label->setBuddy(field);
    // "[ms]" beside the period gives its unit only; "1" and "2" need their label.
    m_ui->periodEdit->setAccessibleName(LoadText(10257) + QLatin1Char(' ') + LoadText(10027));
    for (QAbstractButton* radio : {m_ui->stopBits1Radio, m_ui->stopBits2Radio})
        radio->setAccessibleName(LoadText(10006) + QLatin1Char(' ') + radio->text());
    m_ui->deviceInfoList->setAccessibleName(LoadText(10020));
    m_ui->registerList->setAccessibleName(LoadText(10256));
    m_ui->exportProgress->setAccessibleName(LoadText(10101));
}

} // namespace koravin

// The register window's arrangement: the design's sizes in dialog units, laid out so that the
// window fits the screen and its controls never overlap.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/dialog_units.h"

#include <QMenuBar>
#include <QStyle>

#include <algorithm>

namespace koravin {

namespace {

// The designed window and its parts, in dialog units.
constexpr int kWindowWidth = 1037;
constexpr int kWindowHeight = 483;
constexpr int kColumnWidth = 290;   // the device information and both groups
constexpr int kInfoListHeight = 90; // nine rows and the heading
constexpr int kFieldWidth = 60;
constexpr int kCountWidth = 70;
constexpr int kPeriodWidth = 25;
constexpr int kLabelWidth = 50;
constexpr int kCommandWidth = 140;
constexpr int kCommandHeight = 25;
constexpr int kCloseWidth = 50;
constexpr int kCloseHeight = 14;
constexpr int kProgressHeight = 12;
// Where the blocks of the left column begin in the design, and the least gap between them.
constexpr int kClientTop = 11;
constexpr int kInfoListTop = 25;
constexpr int kWriteGroupTop = 125;
constexpr int kReadGroupTop = 306;
constexpr int kCloseTop = 450;
constexpr int kSmallestGap = 4;
// The narrowest register list that still shows a few columns.
constexpr int kNarrowestList = 160;

} // namespace

void RegisterWindow::ArrangeInDialogUnits() {
    const auto h = [this](int units) { return HorizontalDialogUnits(*this, units); };
    const auto v = [this](int units) { return VerticalDialogUnits(*this, units); };
    Ui::RegisterWindow& ui = *m_ui;

    ui.clientLayout->setContentsMargins(h(25), v(kClientTop), h(29), v(7));
    ui.clientLayout->setSpacing(h(18));

    // The left column keeps its width. Its blocks stand where the design puts them; in a
    // window lower than designed the gaps between them give way first, down to a small one,
    // and a higher window only moves the close button down with the bottom edge.
    ui.deviceInfoList->setFixedSize(h(kColumnWidth), v(kInfoListHeight));
    for (QWidget* group :
         {static_cast<QWidget*>(ui.writeGroup), static_cast<QWidget*>(ui.readGroup)})
        group->setMinimumWidth(h(kColumnWidth));
    QVBoxLayout& column = *ui.leftColumn;
    const struct {
        QWidget* block;
        int designedTop; // of the block below it
    } blocks[] = {{ui.deviceInfoHeading, kInfoListTop},
                  {ui.deviceInfoList, kWriteGroupTop},
                  {ui.writeGroup, kReadGroupTop},
                  {ui.readGroup, kCloseTop}};
    int top = v(kClientTop);
    for (const auto& [block, nextTop] : blocks) {
        // The layout's item bounds the widget's own hint by its fixed size, if it has one.
        const int bottom = top + column.itemAt(column.indexOf(block))->sizeHint().height();
        const int gap = std::max(0, v(nextTop) - bottom);
        const int smallest = std::min(gap, v(kSmallestGap));
        const int at = column.indexOf(block) + 1;
        column.insertSpacing(at, smallest);
        column.insertSpacerItem(
            at + 1, new QSpacerItem(0, gap - smallest, QSizePolicy::Minimum, QSizePolicy::Maximum));
        top = std::max(bottom, v(nextTop));
    }
    column.insertStretch(column.indexOf(ui.closeButton), 1);
    column.addSpacing(v(kProgressHeight)); // the close button ends with the register list

    // Labels right-aligned before their fields, the block centred in its group.
    QGridLayout& write = *ui.writeGrid;
    write.setHorizontalSpacing(h(20));
    write.setVerticalSpacing(v(5));
    write.setColumnStretch(0, 1);
    write.setColumnStretch(3, 1);
    write.setColumnMinimumWidth(1, h(kLabelWidth));
    for (QWidget* field :
         {static_cast<QWidget*>(ui.slaveAddressEdit), static_cast<QWidget*>(ui.baudRateCombo),
          static_cast<QWidget*>(ui.parityCombo), static_cast<QWidget*>(ui.factorEdit)})
        field->setFixedWidth(h(kFieldWidth));
    ui.stopBits1Radio->setMinimumWidth(h(40)); // "2" stands 40 units right of "1"
    ui.applyButton->setFixedSize(h(kCommandWidth), v(kCommandHeight));

    QGridLayout& read = *ui.readGrid;
    read.setHorizontalSpacing(h(10));
    read.setVerticalSpacing(v(5));
    read.setColumnStretch(0, 1);
    read.setColumnStretch(3, 1);
    ui.startAddressEdit->setFixedWidth(h(kFieldWidth));
    ui.countEdit->setFixedWidth(h(kCountWidth));
    ui.periodEdit->setFixedWidth(h(kPeriodWidth));
    ui.readButton->setFixedSize(h(kCommandWidth), v(kCommandHeight));

    ui.closeButton->setMinimumSize(h(kCloseWidth), v(kCloseHeight));
    ui.registerList->setMinimumWidth(h(kNarrowestList));
    ui.exportProgress->setFixedHeight(v(kProgressHeight));
}

QSize RegisterWindow::DesignedSize() const {
    return DialogUnitsSize(*this, kWindowWidth, kWindowHeight) +
           QSize(0, m_menuBar->sizeHint().height());
}

void RegisterWindow::FitToScreen(const QRect& available) {
    // The window system adds a frame: as much as the main window's, or a title bar.
    QSize frame(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    if (const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
        main && main->isVisible())
        frame = frame.expandedTo(main->frameGeometry().size() - main->size());
    layout()->activate();
    const QSize fitting = DesignedSize().boundedTo(available.size() - frame);
    resize(fitting.expandedTo(minimumSize()));
}

} // namespace koravin

// The device list's statuses explained: a row turned orange once said nothing about why or what
// to do. Each status has its own explanation, on every cell of its row (the status column itself
// is hidden), in the current language.
#include "app/device_list_model.h"
#include "app/language.h"
#include "app/texts.h"

#include <gtest/gtest.h>

#include <QSet>

namespace koravin {
namespace {

QString ToolTip(const DeviceListModel& model, int row, int column) {
    return model.index(row, column).data(Qt::ToolTipRole).toString();
}

TEST(DeviceListModel, EveryStatusExplainsItselfOnEveryCellInBothLanguages) {
    const int statuses[] = {DeviceStatus::NotChecked, DeviceStatus::Found, DeviceStatus::OpenFailed,
                            DeviceStatus::InUpdateMode};
    for (const LanguageId language : {kGerman, kUsEnglish}) {
        SetCurrentLanguage(language);
        DeviceListModel model;
        for (const int status : statuses)
            model.InsertAtTop({{1, 3, 9600, 0, 0}, status});
        QSet<QString> explanations;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString tip = ToolTip(model, row, DeviceListModel::SlaveAddress);
            EXPECT_FALSE(tip.isEmpty());
            for (int column = 0; column < DeviceListModel::ColumnCount; ++column)
                EXPECT_EQ(ToolTip(model, row, column), tip) << row << "," << column;
            explanations.insert(tip);
        }
        EXPECT_EQ(explanations.size(), 4);
        // The row left in its update mode (the top one is the last inserted) says what to do.
        const QString updateMode = ToolTip(model, 0, DeviceListModel::Parity);
        EXPECT_TRUE(updateMode.contains(language == kGerman ? QStringLiteral("Doppelklick")
                                                            : QStringLiteral("double click")))
            << updateMode.toStdString();
    }
}

TEST(DeviceListModel, TheExplanationFollowsTheStatusAndTheLanguage) {
    SetCurrentLanguage(kGerman);
    DeviceListModel model;
    model.InsertAtTop({{1, 3, 9600, 0, 0}, DeviceStatus::Found});
    const QString found = ToolTip(model, 0, DeviceListModel::BaudRate);
    model.SetStatus(0, DeviceStatus::InUpdateMode);
    const QString updateMode = ToolTip(model, 0, DeviceListModel::BaudRate);
    EXPECT_NE(updateMode, found);

    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         changed += roles.contains(Qt::ToolTipRole) ? 1 : 0;
                     });
    SetCurrentLanguage(kUsEnglish);
    model.Retranslate();
    EXPECT_NE(ToolTip(model, 0, DeviceListModel::BaudRate), updateMode);
    EXPECT_EQ(changed, 1); // views and screen readers learn of the new text
}

} // namespace
} // namespace koravin

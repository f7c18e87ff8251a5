#include "modal_driver.h"
#include "scripted_desktop.h"

#include "app/language.h"
#include "app/message_service.h"
#include "app/texts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QtTest>

namespace koravin {

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ApplyGuiLanguage(kUsEnglish); }

    void stylesGiveTheirIconButtonsAndDefault_data() {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<int>("result"); // of pressing Enter

        const auto list = [](std::initializer_list<const char*> texts) {
            QStringList out;
            for (const char* text : texts)
                out << QString::fromLatin1(text);
            return out;
        };
        QTest::newRow("0x30") << 0x30U << int(QMessageBox::Warning) << list({"OK"}) << "OK"
                              << MessageResult::Ok;
        QTest::newRow("0x40") << 0x40U << int(QMessageBox::Information) << list({"OK"}) << "OK"
                              << MessageResult::Ok;
        QTest::newRow("0x41") << 0x41U << int(QMessageBox::Information) << list({"OK", "Cancel"})
                              << "OK" << MessageResult::Ok;
        QTest::newRow("0x131") << 0x131U << int(QMessageBox::Warning) << list({"OK", "Cancel"})
                               << "Cancel" << MessageResult::Cancel;
        QTest::newRow("0x134") << 0x134U << int(QMessageBox::Warning) << list({"Yes", "No"}) << "No"
                               << MessageResult::No;
    }

    void stylesGiveTheirIconButtonsAndDefault() {
        QFETCH(unsigned, style);
        QFETCH(int, icon);
        QFETCH(QStringList, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(int, result);

        ApplyGuiLanguage(kUsEnglish);
        QString caption, text, pressed;
        QStringList shown;
        int shownIcon = -1;
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            for (QAbstractButton* button : box->buttons())
                shown << button->text().remove(QLatin1Char('&'));
            pressed = box->defaultButton()->text().remove(QLatin1Char('&'));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const int answer = ShowTextBox(10092, style);

        QCOMPARE(caption, QStringLiteral("KORAVIN"));
        QCOMPARE(text, LoadText(10092));
        QCOMPARE(shownIcon, icon);
        shown.sort();
        buttons.sort();
        QCOMPARE(shown, buttons);
        QCOMPARE(pressed, defaultButton);
        QCOMPARE(answer, result);
    }

    void textIsShownAsItIsNeverAsMarkup() {
        // A file name or a device's text may hold what reads as a tag.
        const QString text = QStringLiteral("Datei 'a<b>.csv' konnte nicht geöffnet werden");
        int format = -1;
        QString shown;
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            format = box->textFormat();
            shown = box->text();
            box->accept();
        });
        ShowMessageBox(text, 10095, MessageStyle::WarningOk);
        QCOMPARE(format, int(Qt::PlainText));
        QCOMPARE(shown, text);
    }

    void aBoxFromAnotherThreadIsShownOnTheGuiThreadInThatThreadsLanguage() {
        ScriptedDesktop desktop;
        desktop.answers = {MessageResult::No};
        ApplyGuiLanguage(kGerman);
        SetStartLanguage(kUsEnglish);
        int answer = 0;
        QThread* worker = QThread::create([&] {
            answer =
                ShowMessageBox(LoadText(10105), 10095, MessageStyle::WarningYesNoSecondDefault);
        });
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        QCOMPARE(answer, MessageResult::No);
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        // The worker kept the start language although the GUI thread shows German.
        QCOMPARE(desktop.boxes[0].text,
                 QStringLiteral("please check your connection settings for errors"));
        QCOMPARE(desktop.boxes[0].style, 0x134U);
    }
};

} // namespace koravin

QTEST_MAIN(koravin::MessageBoxTest)
#include "tst_message_boxes.moc"

/*
 * Qt Test suite for the application's message boxes. Each test hands WhenModalShows a handler that
 * receives the shown modal widget, reads the QMessageBox's title, text, icon, format and buttons
 * into locals, then closes it by key or accept(). The assertions run only after the show call
 * returns. Data functions pair each style value with the icon, button texts, default button and
 * answer the test expects.
 */
#include "modal_driver.h"
#include "scripted_desktop.h"

#include "app/language.h"
#include "app/message_service.h"
#include "app/texts.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace koravin {

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs cleanup after every test function, so a language change in one test cannot
    // alter the button texts another test expects.
    void cleanup() { ApplyGuiLanguage(kUsEnglish); }

    void stylesGiveTheirIconButtonsAndDefault_data() {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<int>("result"); // of pressing Enter

        // Builds a QStringList from Latin-1 literals so each row can list its expected button
        // texts inline.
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
        // For example, 0x134 expects a Warning icon with Yes and No, No as default, so Enter
        // answers No.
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
        // -1 cannot match any icon value, so the comparison fails if the handler never saw a box.
        int shownIcon = -1;
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // The handler may be given another modal widget; only message boxes are inspected.
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            for (QAbstractButton* button : box->buttons())
                shown << button->text().remove(QLatin1Char('&'));
            pressed = box->defaultButton()->text().remove(QLatin1Char('&'));
            // Enter presses the default button, so the returned answer must equal the row's
            // result.
            QTest::keyClick(box, Qt::Key_Return);
        });
        const int answer = ShowTextBox(10092, style);

        QCOMPARE(caption, QStringLiteral("KORAVIN"));
        // The box must show the text loaded for the same id that was passed to ShowTextBox.
        QCOMPARE(text, LoadText(10092));
        QCOMPARE(shownIcon, icon);
        // Sorting both lists makes the check independent of the platform's button order.
        shown.sort();
        buttons.sort();
        QCOMPARE(shown, buttons);
        QCOMPARE(pressed, defaultButton);
        QCOMPARE(answer, result);
    }

    void textIsShownAsItIsNeverAsMarkup() {
        // A file name or a device's text may hold what reads as a tag.
        const QString text = QStringLiteral("Datei 'a<b>.csv' konnte nicht geöffnet werden");
        // -1 is no Qt::TextFormat value, so a handler that never ran cannot pass.
        int format = -1;
        QString shown;
        WhenModalShows([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            format = box->textFormat();
            shown = box->text();
            // accept() closes the box so ShowMessageBox returns and the comparisons can run.
            box->accept();
        });
        ShowMessageBox(text, 10095, MessageStyle::WarningOk);
        // With plain text, 'a<b>.csv' shows as typed instead of turning the rest bold.
        QCOMPARE(format, int(Qt::PlainText));
        QCOMPARE(shown, text);
    }

    // A box shown without waiting: the call returns with the box open; the application-modal
    // window beneath it still takes clicks that come through the window system; the answer comes
    // once, from the box's button or, when the tool closes it, as its escape button would.
    void aBoxShownWithoutWaitingLeavesItsWindowUsable_data() {
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<QString>("closing"); // a key on the box, or the tool's closer
        QTest::addColumn<int>("answer");
        QTest::newRow("OK, Enter") << 0x30U << u"Return"_qs << MessageResult::Ok;
        QTest::newRow("OK, closed by the tool") << 0x30U << u"closer"_qs << MessageResult::Ok;
        QTest::newRow("Yes/No, Enter") << 0x134U << u"Return"_qs << MessageResult::No;
        QTest::newRow("Yes/No, closed by the tool") << 0x134U << u"closer"_qs << MessageResult::No;
        QTest::newRow("OK/Cancel, Esc") << 0x41U << u"Escape"_qs << MessageResult::Cancel;
    }
    void aBoxShownWithoutWaitingLeavesItsWindowUsable() {
        QFETCH(unsigned, style);
        QFETCH(QString, closing);
        QFETCH(int, answer);
        ApplyGuiLanguage(kUsEnglish);
        // As the extended scan's dialog: application-modal over the main window.
        QDialog window;
        auto* button = new QPushButton(QStringLiteral("Abbrechen"), &window);
        window.resize(300, 200);
        window.setWindowModality(Qt::ApplicationModal);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        int pressed = 0;
        // Counting clicks shows whether input still reaches the window while the box is open.
        connect(button, &QPushButton::clicked, this, [&] { ++pressed; });

        QList<int> answers;
        const MessageCloser close =
            ShowMessageBoxWithoutWaiting(&window, QStringLiteral("Schnittstelle weg"), 10095, style,
                                         [&](int result) { answers << result; });
        // The QPointer becomes null once the box is destroyed, which the final check waits for.
        QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Schnittstelle weg"));
        QCOMPARE(box->windowTitle(), QStringLiteral("KORAVIN"));
        // The dialog is still the active modal widget, so the box has not taken modality from it.
        QCOMPARE(QApplication::activeModalWidget(), &window);
        // Clicking through the QWindow handle sends the event along the window-system path, at the
        // button's centre in window coordinates.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&window, button->rect().center()));
        QCOMPARE(pressed, 1);
        // No answer may arrive before the box itself is closed.
        QVERIFY(answers.isEmpty());

        if (closing == u"closer"_qs)
            close();
        else
            QTest::keyClick(box, closing == u"Return"_qs ? Qt::Key_Return : Qt::Key_Escape);
        QCOMPARE(answers, QList<int>{answer});
        // A second close after the answer must not run the callback again.
        close(); // answered already: nothing more
        QCOMPARE(answers, QList<int>{answer});
        // QTRY_VERIFY keeps processing events until the box is gone, since deletion may be
        // deferred.
        QTRY_VERIFY(!box);
    }
};

} // namespace koravin

QTEST_MAIN(koravin::MessageBoxTest)
#include "tst_message_boxes.moc"

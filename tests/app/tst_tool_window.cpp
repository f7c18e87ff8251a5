// A tool window's shared behaviour: Esc closes it, a language change (from its own flag too) sets
// its texts again, Enter presses its focused button, and it is placed on its owner's screen once.

#include "app/flag_label.h"
#include "app/language.h"
#include "app/tool_window.h"

#include "enter_key.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace koravin {
namespace {

// A minimal ToolWindow holding a flag and one button. It counts SetTexts calls and records the
// available rectangle of every Place call, so the tests can check how often each runs.
class SmallToolWindow : public ToolWindow {
public:
    explicit SmallToolWindow(QWidget* owner) : ToolWindow(owner) {
        auto* layout = new QVBoxLayout(this);
        flag = new FlagLabel(this);
        button = new QPushButton(QStringLiteral("&go"), this);
        button->setObjectName(QStringLiteral("goButton"));
        layout->addWidget(flag);
        layout->addWidget(button);
        // The double-click on the flag that theFlagSwitchesTheLanguageAndTheTextsFollow sends
        // switches the language through this setup.
        SetUpFlag(*flag);
        PressedByEnter({button});
    }

    FlagLabel* flag;
    QPushButton* button;
    int textsSet = 0;
    std::vector<QRect> placedOn;

protected:
    void SetTexts() override {
        ++textsSet;
        flag->ShowLanguage(CurrentLanguage());
    }
    // Shifting by the frame size keeps the window's x to the right of the screen's available left
    // edge, which the first test checks.
    void Place(const QRect& available, const QSize& frame) override {
        placedOn.push_back(available);
        move(available.topLeft() + QPoint(frame.width(), frame.height()));
    }
};

} // namespace

class ToolWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts in German, so a double-click on the flag switches to US English.
    void init() { ApplyGuiLanguage(kGerman); }

    // Place runs once, on the first show, with the owner's screen. After Esc hides the window and
    // it is moved by hand, showing it again keeps the new position and does not call Place.
    void escClosesItAndItStaysWhereItWasMovedWhenShownAgain() {
        QWidget owner;
        owner.show();
        SmallToolWindow window(&owner);
        QVERIFY(window.isWindow());
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.placedOn, std::vector<QRect>{owner.screen()->availableGeometry()});
        QVERIFY(window.pos().x() > owner.screen()->availableGeometry().left());

        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        window.move(40, 50);
        window.show();
        QCOMPARE(window.placedOn.size(), std::size_t{1});
        QCOMPARE(window.pos(), QPoint(40, 50));
    }

    // Each language change, whether from the flag or from ApplyGuiLanguage, runs SetTexts exactly
    // once, and the flag follows the current language.
    void theFlagSwitchesTheLanguageAndTheTextsFollow() {
        SmallToolWindow window(nullptr);
        window.show();
        const int before = window.textsSet;
        QTest::mouseDClick(window.flag, Qt::LeftButton);
        QCOMPARE(int(CurrentLanguage()), int(kUsEnglish));
        QCOMPARE(window.textsSet, before + 1);
        QVERIFY(!window.flag->ShowsGermanFlag());
        ApplyGuiLanguage(kGerman);
        QCOMPARE(window.textsSet, before + 2);
        QVERIFY(window.flag->ShowsGermanFlag());
    }

    void enterPressesTheFocusedButton() {
        SmallToolWindow window(nullptr);
        // ClickedByEnter returns the object names of the buttons Enter clicked: only the focused
        // goButton.
        QCOMPARE(ClickedByEnter(window, *window.button), QStringList{QStringLiteral("goButton")});
    }
};

} // namespace koravin

QTEST_MAIN(koravin::ToolWindowTest)
#include "tst_tool_window.moc"

// The register window's configuration commands against the simulated bus: what a saved file
// brings back, what an edited or damaged one may change, and how file failures are told.
#include "register_window_fixture.h"

#include "device/files/exclusive_file.h"
#include "device/history/register_list_model.h"

#include "app/texts.h"
#include "link/register_map.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace koravin;
using namespace koravin::test;

namespace {

// Number of columns in the register list header. StateOf reads order and width for every one of
// them.
constexpr int kColumns = 76;

// What the commands read and set, each column's width by its own index.
struct WindowState {
    // Each group of fields matches one block of the saved file, and each Same* method compares one
    // group.
    QString slave, factor, start, count, period;
    int baud = 0, parity = 0, stopBits = 0;
    bool cyclic = false;
    std::vector<int> order, widths;

    // The #Write block as the saved bytes show it: slave, baud, parity, stop bit and factor.
    bool SameSettings(const WindowState& o) const {
        return slave == o.slave && baud == o.baud && parity == o.parity && stopBits == o.stopBits &&
               factor == o.factor;
    }
    // The #Read block: start address, count, period and the cyclic flag.
    bool SameReading(const WindowState& o) const {
        return start == o.start && count == o.count && period == o.period && cyclic == o.cyclic;
    }
    // The #Other block: visual order and widths by logical column.
    bool SameLayout(const WindowState& o) const { return order == o.order && widths == o.widths; }
};

QHeaderView* Header(QWidget& window) {
    return Control<QTableView>(window, "registerList")->horizontalHeader();
}

// 0 for radio "1", 1 for "2", -1 for none.
int StopBitsRadio(QWidget& window) {
    // Reads the radios, not a saved value, so an unapplied click shows up here.
    if (Control<QRadioButton>(window, "stopBits1Radio")->isChecked())
        return 0;
    return Control<QRadioButton>(window, "stopBits2Radio")->isChecked() ? 1 : -1;
}

WindowState StateOf(QWidget& window) {
    WindowState state;
    state.slave = Control<QLineEdit>(window, "slaveAddressEdit")->text();
    state.baud = Control<QComboBox>(window, "baudRateCombo")->currentIndex();
    state.parity = Control<QComboBox>(window, "parityCombo")->currentIndex();
    state.stopBits = StopBitsRadio(window);
    state.factor = Control<QLineEdit>(window, "factorEdit")->text();
    state.start = Control<QLineEdit>(window, "startAddressEdit")->text();
    state.count = Control<QLineEdit>(window, "countEdit")->text();
    state.period = Control<QLineEdit>(window, "periodEdit")->text();
    state.cyclic = Control<QCheckBox>(window, "cyclicCheck")->isChecked();
    const QHeaderView* header = Header(window);
    // `order[position]` is the logical column shown at that visual position.
    for (int position = 0; position < kColumns; ++position)
        state.order.push_back(header->logicalIndex(position));
    for (int column = 0; column < kColumns; ++column)
        state.widths.push_back(header->sectionSize(column));
    return state;
}

void SetEdit(QWidget& window, const char* name, const QString& text) {
    Control<QLineEdit>(window, name)->setText(text);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    // A missing file returns a marker so that it can never compare equal to real or empty
    // contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The QVERIFY returns only from this helper, so the caller goes on even if the write failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString BlockMessage(int text, const char* marker) {
    // Formats the loaded printf-style text with the block marker, such as "#Read".
    return QString::asprintf(LoadText(text).toUtf8().constData(), marker);
}

} // namespace

class ConfigurationFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Texts are German, so the literal German messages compared below match.
    void initTestCase() { SetCurrentLanguage(kGerman); }

    // A device with two stop bits, so that the stop-bit choice in use is the second radio.
    void init() {
        // A simulated device with address 1 at 9600 baud, even parity and two stop bits, opened
        // with the same settings.
        bench = std::make_unique<RegisterWindowBench>();
        bench->AddDevice(1, 9600, ParityCode::Even, StopBitsCode::Two);
        window = bench->Open(1, 9600, ParityCode::Even, StopBitsCode::Two);
        QVERIFY(bench->opened);
        QCOMPARE(StopBitsRadio(*window), 1);
        path = dir.filePath(QStringLiteral("config.ini"));
        bench->desktop.saveFileName = path;
        bench->desktop.openFileName = path;
        // A configuration saved before, so that each save below replaces a file.
        QFile::remove(path);
        // Yes answers the create question. The save then shows two messages: the question and the
        // text shown after a save.
        bench->desktop.answers.push_back(MessageResult::Yes);
        window->SaveConfiguration();
        QCOMPARE(bench->TakeMessages().size(), 2);
        QVERIFY(QFile::exists(path));
        // Drops the dialog records of this save, so each test counts only its own dialogs.
        bench->desktop.fileDialogs.clear();
    }
    void cleanup() {
        // The window is released before the bench that opened it.
        window.reset();
        bench.reset();
    }

    void menuCommandsOfferIniFilesNamedConfig() {
        const QByteArray saved = FileBytes(path);
        // Empty names make both file dialogs come back cancelled.
        bench->desktop.saveFileName.clear();
        bench->desktop.openFileName.clear();
        window->findChild<QAction*>(QStringLiteral("actionSaveConfiguration"))->trigger();
        window->findChild<QAction*>(QStringLiteral("actionLoadConfiguration"))->trigger();
        QCOMPARE(bench->desktop.fileDialogs.size(), 2U);
        for (const FileDialogRequest& request : bench->desktop.fileDialogs) {
            QCOMPARE(request.filter, QStringLiteral("KORAVIN config (*.ini)"));
            QCOMPARE(request.defaultSuffix, QStringLiteral("ini"));
            QCOMPARE(request.proposedName, QStringLiteral("config"));
        }
        // Cancelled: the file as it was, no message.
        QCOMPARE(FileBytes(path), saved);
        QVERIFY(bench->TakeMessages().isEmpty());
    }

    // The save dialog asks before it replaces a file; a new file is created only when the
    // technician agrees (once it was written without a word). A folder that does not exist is
    // not asked about: the save fails and says so.
    void aNewFileIsCreatedOnlyWhenAgreed() {
        // No leaves the file unwritten, and Yes writes it with an #Other block. A third save asks
        // nothing because the file now exists. A save into a folder that does not exist fails with
        // error code 2.
        const QString fresh = dir.filePath(QStringLiteral("neu.ini"));
        bench->desktop.saveFileName = fresh;
        const QString question =
            QString::fromUtf8("Die Datei\n%1\ngibt es noch nicht. Neu anlegen?").arg(fresh);
        bench->desktop.answers.push_back(MessageResult::No);
        window->SaveConfiguration();
        QCOMPARE(bench->TakeMessages(), QStringList{question});
        QCOMPARE(bench->desktop.messages.size(), 0U);
        QVERIFY(!QFile::exists(fresh));

        bench->desktop.answers.push_back(MessageResult::Yes);
        window->SaveConfiguration();
        QCOMPARE(bench->TakeMessages(), (QStringList{question, LoadText(10066)}));
        QVERIFY(FileBytes(fresh).contains("#Other"));
        QCOMPARE(bench->desktop.messages.size(), 0U);

        window->SaveConfiguration(); // it exists now: the dialog asked about replacing it
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10066)});

        bench->desktop.saveFileName = dir.filePath(QStringLiteral("fehlt/neu.ini"));
        window->SaveConfiguration();
        QCOMPARE(bench->TakeMessages(),
                 QStringList{QString::fromUtf8(
                     "Datei 'neu.ini' konnte nicht geöffnet werden\nFehlercode: 2\n")});
    }

    void savingAndLoadingRestoresEverything() {
        QWidget& w = *window;
        SetEdit(w, "slaveAddressEdit", QStringLiteral("007"));
        // Edge values: "007" is saved as 7, baud index -1 as -1, an empty factor as 0 and "0500"
        // as 500.
        Control<QComboBox>(w, "baudRateCombo")->setCurrentIndex(-1);
        Control<QComboBox>(w, "parityCombo")->setCurrentIndex(0);
        SetEdit(w, "factorEdit", QString());
        SetEdit(w, "startAddressEdit", QStringLiteral("16"));
        SetEdit(w, "countEdit", QStringLiteral("11"));
        SetEdit(w, "periodEdit", QStringLiteral("0500"));
        Control<QCheckBox>(w, "cyclicCheck")->setChecked(true);
        QHeaderView* header = Header(w);
        // Moving column 21 to the front gives 21,0,1,2,3,4,…. Column 3 then sits at position 4,
        // and moving it to position 5 gives the saved order {21,0,1,2,4,3,5,6,….
        header->moveSection(header->visualIndex(21), 0);
        header->moveSection(header->visualIndex(3), 5);
        header->resizeSection(16, 222);
        header->resizeSection(0, 40);
        // Hidden reserve columns are saved with width 0, as the load checks for column 4.
        window->SetReserveColumnsHidden(true);
        // Neither the save nor the load may send a bus request.
        const std::size_t requests = bench->Bus().RequestLog().size();

        WindowState saved = StateOf(w);
        window->SaveConfiguration();
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10066)});
        const QByteArray bytes = FileBytes(path);
        QVERIFY(bytes.contains("\n#Write\nSlaveadresse = 7\nBaudrate = -1\nParity = 0\n"
                               "StopBit = 1\nWandlerfaktor = 0\n#End\n"));
        QVERIFY(bytes.contains("\n#Read\nStartAddress = 16\nRegisterCount = 11\nTimer: = 500\n"
                               "m_ctrlZyklischesSenden: = 1\n#End\n"));
        QVERIFY(bytes.contains("Spaltenreihenfolge = {21,0,1,2,4,3,5,6,"));

        // Every field is changed so that the load has to restore each one.
        SetEdit(w, "slaveAddressEdit", QStringLiteral("1"));
        Control<QComboBox>(w, "baudRateCombo")->setCurrentIndex(2);
        Control<QComboBox>(w, "parityCombo")->setCurrentIndex(2);
        SetEdit(w, "factorEdit", QStringLiteral("9"));
        SetEdit(w, "startAddressEdit", QStringLiteral("4"));
        SetEdit(w, "countEdit", QStringLiteral("73"));
        SetEdit(w, "periodEdit", QStringLiteral("1000"));
        Control<QCheckBox>(w, "cyclicCheck")->setChecked(false);
        header->moveSection(header->visualIndex(21), 21);
        header->moveSection(header->visualIndex(75), 0);
        header->resizeSection(16, 60);
        window->SetReserveColumnsHidden(false);

        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10069)});
        // Each edit gets the integer it was saved as.
        saved.slave = QStringLiteral("7");
        saved.factor = QStringLiteral("0");
        saved.period = QStringLiteral("500");
        const WindowState loaded = StateOf(w);
        QVERIFY(loaded.SameSettings(saved));
        QVERIFY(loaded.SameReading(saved));
        QCOMPARE(loaded.order, saved.order);
        QCOMPARE(loaded.widths, saved.widths);
        QCOMPARE(loaded.widths[4], 0); // a reserve column, hidden again
        QCOMPARE(bench->Bus().RequestLog().size(), requests);
    }

    void editedFilesApplyAsFarAsTheirBlocksAllow_data() {
        // Each row gives replacements for the saved bytes, the messages expected, which blocks get
        // applied, and edit texts that differ from the saved ones.
        QTest::addColumn<QByteArrayList>("from");
        QTest::addColumn<QByteArrayList>("to");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("layout");
        QTest::addColumn<QString>("slave"); // the slave edit's text when it differs from the file's
        QTest::addColumn<QString>("factor");

        const QStringList loaded{LoadText(10069)};
        // The replacements run in order, with "#X#" as a placeholder, so the slave and factor
        // lines trade places. Values are taken by line position: the slave edit gets 5 and the
        // factor edit gets 17.
        QTest::newRow("write lines reordered: keys are ignored")
            << QByteArrayList{"Slaveadresse = 17\n", "Wandlerfaktor = 5\n", "#X#\n"}
            << QByteArrayList{"#X#\n", "Slaveadresse = 17\n", "Wandlerfaktor = 5\n"} << loaded
            << true << true << true << "5"
            << "17";
        // With the count line gone, the #Write block still applies but #Read and #Other do not,
        // and no message is shown.
        QTest::newRow("one read line deleted: no message, nothing after write")
            << QByteArrayList{"RegisterCount = 11\n"} << QByteArrayList{""} << QStringList{} << true
            << false << false << QString() << QString();
        QTest::newRow("#Other line deleted") << QByteArrayList{"#Other\n"} << QByteArrayList{""}
                                             << QStringList{BlockMessage(10068, "#Other")} << true
                                             << true << false << QString() << QString();
        QTest::newRow("#Read missing") << QByteArrayList{"#Read\n"} << QByteArrayList{""}
                                       << QStringList{BlockMessage(10068, "#Read")} << true << false
                                       << false << QString() << QString();
        // Removing " =" leaves keys without values, so the whole #Write block is refused and
        // nothing after it applies.
        QTest::newRow("write block without values")
            << QByteArrayList{"Slaveadresse =", "Baudrate =", "Parity =", "StopBit =",
                              "Wandlerfaktor ="}
            << QByteArrayList{"Slaveadresse", "Baudrate", "Parity", "StopBit", "Wandlerfaktor"}
            << QStringList{BlockMessage(10067, "#Write")} << false << false << false << QString()
            << QString();
        // The second pair turns every LF into CR LF after the slave line became "Slaveadresse=12".
        QTest::newRow("no blanks around the first =, CR LF")
            << QByteArrayList{"Slaveadresse = 17", "\n"}
            << QByteArrayList{"Slaveadresse=12", "\r\n"} << loaded << true << true << true << "12"
            << QString();
        // The factor edit takes everything after the first "= ", remark included.
        QTest::newRow("conversion factor with a remark")
            << QByteArrayList{"Wandlerfaktor = 5\n"}
            << QByteArrayList{"Wandlerfaktor = 5 ; Wandler 50 A\n"} << loaded << true << true
            << true << QString() << "5 ; Wandler 50 A";
        QTest::newRow("a note after the two arrays")
            << QByteArrayList{"}\n#End\n"} << QByteArrayList{"}\nHinweis = Breite in Pixel\n#End\n"}
            << loaded << true << true << true << QString() << QString();
        // Column 0 appears twice in the order, so only #Other is refused.
        QTest::newRow("damaged other block: a column twice")
            << QByteArrayList{"Spaltenreihenfolge = {10,0,1,"}
            << QByteArrayList{"Spaltenreihenfolge = {10,0,0,"}
            << QStringList{BlockMessage(10067, "#Other")} << true << true << false << QString()
            << QString();
        // Prepending "1," makes one width more than there are columns.
        QTest::newRow("damaged other block: 77 widths")
            << QByteArrayList{"Spaltenbreite = {"} << QByteArrayList{"Spaltenbreite = {1,"}
            << QStringList{BlockMessage(10067, "#Other")} << true << true << false << QString()
            << QString();
    }

    void editedFilesApplyAsFarAsTheirBlocksAllow() {
        QFETCH(QByteArrayList, from);
        QFETCH(QByteArrayList, to);
        QFETCH(QStringList, messages);
        QFETCH(bool, settings);
        QFETCH(bool, reading);
        QFETCH(bool, layout);
        QFETCH(QString, slave);
        QFETCH(QString, factor);

        QWidget& w = *window;
        // Known values are saved, the file is edited, then everything is changed, so each block
        // shows whether it was applied (saved values) or refused (`before`).
        SetEdit(w, "slaveAddressEdit", QStringLiteral("17"));
        Control<QComboBox>(w, "parityCombo")->setCurrentIndex(2);
        SetEdit(w, "factorEdit", QStringLiteral("5"));
        SetEdit(w, "countEdit", QStringLiteral("11"));
        QHeaderView* header = Header(w);
        header->moveSection(header->visualIndex(10), 0);
        header->resizeSection(30, 123);
        WindowState saved = StateOf(w);
        window->SaveConfiguration();
        QByteArray bytes = FileBytes(path);
        for (qsizetype i = 0; i < from.size(); ++i) {
            // Each replaced text must be present, or the row would test an unedited file.
            QVERIFY2(bytes.contains(from[i]), from[i].constData());
            bytes.replace(from[i], to[i]);
        }
        WriteFile(path, bytes);

        SetEdit(w, "slaveAddressEdit", QStringLiteral("3"));
        Control<QComboBox>(w, "parityCombo")->setCurrentIndex(1);
        SetEdit(w, "factorEdit", QStringLiteral("2"));
        SetEdit(w, "countEdit", QStringLiteral("5"));
        header->moveSection(header->visualIndex(10), 10);
        header->resizeSection(30, 77);
        const WindowState before = StateOf(w);
        // Drops the save's messages so that only the load's are compared.
        bench->TakeMessages();

        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), messages);
        // An empty column means the file's value is the one saved.
        if (!slave.isEmpty())
            saved.slave = slave;
        if (!factor.isEmpty())
            saved.factor = factor;
        const WindowState after = StateOf(w);
        QVERIFY(after.SameSettings(settings ? saved : before));
        QVERIFY(after.SameReading(reading ? saved : before));
        QVERIFY(after.SameLayout(layout ? saved : before));
    }

    // A width of 0 or beyond any screen is damage, except 0 for a reserve column, which hides it.
    void widthsThatWouldHideOrLoseAColumnAreNotApplied() {
        // Writes a fresh file, then rewrites only its width array.
        window->SaveConfiguration();
        QByteArray bytes = FileBytes(path);
        QHeaderView* header = Header(*window);
        // Confirms that column 4 is a reserve column, the one case where width 0 is allowed.
        QCOMPARE(LoadText(kReserveTitleText), window->RegisterList().Titles()[4]);
        // The columns are in their own order: a width's position is its column.
        const std::map<int, int> damaged = {{3, 0}, {4, 0}, {16, 5000}, {17, 65636}};
        QByteArray widths = "Spaltenbreite = {";
        for (int column = 0; column < kColumns; ++column) {
            const auto width = damaged.find(column);
            widths += QByteArray::number(width != damaged.end() ? width->second
                                                                : header->sectionSize(column));
            widths += column + 1 < kColumns ? "," : "}";
        }
        const qsizetype at = bytes.indexOf("Spaltenbreite = {");
        // Replaces the array from its key through the closing brace.
        bytes.replace(at, bytes.indexOf('}', at) + 1 - at, widths);
        WriteFile(path, bytes);
        const WindowState before = StateOf(*window);
        bench->TakeMessages();

        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10069)});
        QCOMPARE(header->sectionSize(3), before.widths[3]);
        QCOMPARE(header->sectionSize(4), 0);
        QCOMPARE(header->sectionSize(16), before.widths[16]);
        QCOMPARE(header->sectionSize(17), 100);
    }

    void aStopBitClickNotAppliedIsDropped() {
        // A click on the first radio that is not applied: the save still writes StopBit = 1, which
        // is the second radio, and the radios go back to it.
        Control<QRadioButton>(*window, "stopBits1Radio")->click();
        window->SaveConfiguration();
        QVERIFY(FileBytes(path).contains("\nStopBit = 1\n"));
        QCOMPARE(StopBitsRadio(*window), 1);

        // Also before a load, which here fails: the dialog takes a name that does not exist.
        Control<QRadioButton>(*window, "stopBits1Radio")->click();
        // The open dialog returns a name that does not exist, so the load fails with error code 2
        // and the radio still returns to the second choice.
        bench->desktop.openFileName = dir.filePath(QStringLiteral("fehlt.ini"));
        bench->TakeMessages();
        window->LoadConfiguration();
        QCOMPARE(StopBitsRadio(*window), 1);
        QCOMPARE(bench->TakeMessages(),
                 QStringList{QString::fromUtf8(
                     "Datei 'fehlt.ini' konnte nicht geöffnet werden\nFehlercode: 2\n")});
    }

    void aFileHeldByAnotherProgramIsASharingViolation() {
        // Another handle holds the file with the saved contents. Both the save and the load then
        // fail with code 11 and leave the slave edit at 99. After the handle closes, a load brings
        // the saved slave back.
        window->SaveConfiguration();
        const QByteArray saved = FileBytes(path);
        const QString slave = StateOf(*window).slave;
        SetEdit(*window, "slaveAddressEdit", QStringLiteral("99"));
        ExclusiveFile holder;
        QCOMPARE(holder.Create(QFile::encodeName(path).toStdString()), 0);
        holder.Write(saved.toStdString());
        bench->TakeMessages();

        const QString held =
            QString::fromUtf8("Datei 'config.ini' konnte nicht geöffnet werden\nFehlercode: 11\n");
        window->SaveConfiguration();
        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), (QStringList{held, held}));
        QCOMPARE(StateOf(*window).slave, QStringLiteral("99"));

        QCOMPARE(holder.Close(), 0);
        window->LoadConfiguration();
        QCOMPARE(StateOf(*window).slave, slave);
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10069)});
    }

    void aWriteFailureAfterOpeningIsToldInsteadOfSaved() {
        // A file size limit fails the write as a full disk would, after the file was opened.
        rlimit limit{};
        // A 100-byte file size limit with SIGXFSZ ignored makes the write fail with an error
        // instead of ending the process.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit small{100, limit.rlim_max};
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        window->SaveConfiguration();
        // Limit and handler are restored right after the save, before any QCOMPARE can return
        // early.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(bench->TakeMessages(),
                 QStringList{QString::fromUtf8(
                     "Datei 'config.ini' konnte nicht geöffnet werden\nFehlercode: 1\n")});
    }

    void aRunningCyclicReadingGoesOn() {
        // Starts a cyclic reading and waits until it has settled. Saving and loading must neither
        // stop it nor send a request.
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QVERIFY(window->IsCyclicReading());
        const std::size_t requests = bench->Bus().RequestLog().size();
        window->SaveConfiguration();
        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10066), LoadText(10069)}));
        QVERIFY(window->IsCyclicReading());
        QCOMPARE(bench->Bus().RequestLog().size(), requests);
    }

    // A file as the tool's rules write it, saved by an editor with CR LF line ends.
    void aHandWrittenFileWithCrLfLoads() {
        // The test data file with every LF turned into CR LF.
        QByteArray bytes = FileBytes(QStringLiteral(KORAVIN_TEST_DATA "/configuration.ini"));
        bytes.replace("\n", "\r\n");
        WriteFile(path, bytes);
        window->LoadConfiguration();
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10069)});
        const WindowState loaded = StateOf(*window);
        QCOMPARE(loaded.slave, QStringLiteral("247"));
        QCOMPARE(loaded.baud, -1);
        QCOMPARE(loaded.parity, 2);
        QCOMPARE(loaded.stopBits, 1);
        QCOMPARE(loaded.factor, QStringLiteral("10"));
        QCOMPARE(loaded.start, QStringLiteral("16"));
        QCOMPARE(loaded.count, QStringLiteral("11"));
        QCOMPARE(loaded.period, QStringLiteral("500"));
        QVERIFY(loaded.cyclic);
        QCOMPARE(loaded.order[0], 3);
        QCOMPARE(loaded.order[4], 4);
        QCOMPARE(loaded.widths[3], 90);
        QCOMPARE(loaded.widths[0], 160);
        QCOMPARE(loaded.widths[4], 0);
        QCOMPARE(loaded.widths[75], 50);
    }

private:
    // Temporary directory that holds config.ini, the name both file dialogs return by default.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<RegisterWindowBench> bench;
    std::unique_ptr<RegisterWindow> window;
};

QTEST_MAIN(ConfigurationFilesTest)
#include "tst_configuration_files.moc"

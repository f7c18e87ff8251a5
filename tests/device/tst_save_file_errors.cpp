// Every save of the register window (the register list as CSV, the configuration, the trend's
// picture) against the file errors a technician meets: a read-only folder, a folder that does not
// exist, a file that another program holds, a full disk. The category is told, nothing is
// reported saved that was not, and a file that already exists keeps its content when the save
// fails before writing.
#include "register_window_fixture.h"

#include "device/exclusive_file.h"
#include "device/file_error_cause.h"
#include "device/register_list_menu.h"
#include "device/register_list_model.h"
#include "device/trend_window.h"

#include "app/texts.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace koravin;
using namespace koravin::test;

namespace {

enum Save { CsvList, Configuration, TrendPicture };
enum Situation { ReadOnlyFolder, MissingFolder, HeldByAnother, FullDisk };

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Root may write into any folder: while it lives, a root process acts as an ordinary user (nobody),
// as the technician does. Does nothing for anyone else.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() : m_wasRoot(::geteuid() == 0) {
        if (m_wasRoot && ::seteuid(65534) != 0)
            qFatal("cannot act as an ordinary user");
    }
    ~AsOrdinaryUser() {
        if (m_wasRoot && ::seteuid(0) != 0)
            qFatal("cannot act as root again");
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool m_wasRoot;
};

} // namespace

class SaveFileErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetCurrentLanguage(kGerman); }

    void aFailedSaveIsToldWithItsCategoryAndKeepsWhatWasThere_data() {
        QTest::addColumn<int>("save");
        QTest::addColumn<int>("situation");
        QTest::addColumn<int>("category");
        const std::pair<Save, const char*> saves[] = {
            {CsvList, "csv"}, {Configuration, "ini"}, {TrendPicture, "png"}};
        for (const auto& [save, name] : saves) {
            QTest::addRow("%s, read-only folder", name) << int(save) << int(ReadOnlyFolder) << 5;
            QTest::addRow("%s, missing folder", name) << int(save) << int(MissingFolder) << 2;
            QTest::addRow("%s, held by another", name) << int(save) << int(HeldByAnother) << 11;
            QTest::addRow("%s, full disk", name) << int(save) << int(FullDisk) << 13;
        }
    }
    void aFailedSaveIsToldWithItsCategoryAndKeepsWhatWasThere() {
        QFETCH(int, save);
        QFETCH(int, situation);
        QFETCH(int, category);
        RegisterWindowBench bench;
        bench.AddDevice(1);
        auto window = bench.Open(1);
        QVERIFY(bench.opened);
        window->OnReadButton();
        window->OnReadButton();
        if (save == TrendPicture)
            window->ShowTrend();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther);
        const QString name =
            save == CsvList ? QStringLiteral("liste.csv") : QStringLiteral("config.ini");
        QString path = dir.filePath(name);
        const QByteArray old = "what a colleague saved before\n";
        ExclusiveFile holder;
        switch (situation) {
        case ReadOnlyFolder:
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
            path = dir.filePath(QStringLiteral("readonly/") + name);
            QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
            break;
        case MissingFolder:
            path = dir.filePath(QStringLiteral("gone/") + name);
            break;
        case HeldByAnother:
            QCOMPARE(holder.Create(QFile::encodeName(path).toStdString()), 0);
            holder.Write(old.toStdString());
            QCOMPARE(holder.Close(), 0);
            QCOMPARE(holder.Create(QFile::encodeName(path).toStdString()), 0); // held again
            holder.Write(old.toStdString());
            break;
        case FullDisk:
            if (!QFile::exists(QStringLiteral("/dev/full")))
                QSKIP("no /dev/full here");
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
            break;
        }
        bench.desktop.saveFileName = path;

        {
            std::optional<AsOrdinaryUser> user;
            if (situation == ReadOnlyFolder)
                user.emplace();
            if (save == CsvList)
                window->RunListCommand(ListCommand::SaveAll);
            else if (save == Configuration)
                window->SaveConfiguration();
            else
                window->Trend()->ExportPicture();
        }

        const QString told = QString::fromUtf8("Datei '%1' konnte nicht geöffnet werden\n"
                                               "Fehlercode: %2\n")
                                 .arg(name)
                                 .arg(category);
        QCOMPARE(bench.TakeMessages(), QStringList{told});
        QCOMPARE(bench.desktop.messages.size(), 0U); // nothing reported saved
        QCOMPARE(window->RegisterList().rowCount(), 2);
        QVERIFY(!window->findChild<QProgressBar*>(QStringLiteral("exportProgress"))->isEnabled());
        if (situation == HeldByAnother) {
            QCOMPARE(holder.Close(), 0);
            QCOMPARE(FileBytes(path), old);
        } else if (situation != FullDisk) {
            QVERIFY(!QFile::exists(path));
        }
    }
};

QTEST_MAIN(SaveFileErrorsTest)
#include "tst_save_file_errors.moc"

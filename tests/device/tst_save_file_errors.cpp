// Every save of the register window (the register list as CSV, the configuration, the trend's
// picture) against the file errors a technician meets: a read-only folder, a folder that does not
// exist, a file that another program holds, a name that is a pipe or a device, a write that fails
// once the file is open. The category is told, nothing is reported saved that was not, nothing
// waits, and a file that already exists keeps its content when the save fails before writing.
#include "register_window_fixture.h"

#include "device/files/exclusive_file.h"
#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"
#include "device/trend/trend_window.h"
#include "device/window/register_list_menu.h"

#include "app/texts.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace koravin;
using namespace koravin::test;

namespace {

enum Save { CsvList, Configuration, TrendPicture };
enum Situation { ReadOnlyFolder, MissingFolder, HeldByAnother, Pipe, Device, WriteFails };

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

// While it lives, no file of the process may grow beyond a few bytes: a write beyond fails
// (EFBIG) as one on a full disk does, after the file was opened.
class TinyFileSizeLimit {
public:
    TinyFileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = m_previous;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~TinyFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }
    TinyFileSizeLimit(const TinyFileSizeLimit&) = delete;
    TinyFileSizeLimit& operator=(const TinyFileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = nullptr;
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
            // Once written to a pipe without reader (the window then hung for good) or a device.
            QTest::addRow("%s, pipe", name) << int(save) << int(Pipe) << 1;
            QTest::addRow("%s, device", name) << int(save) << int(Device) << 1;
            QTest::addRow("%s, write fails", name) << int(save) << int(WriteFails) << 1;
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
        QVERIFY(bench.Settle(*window));
        window->OnReadButton();
        QVERIFY(bench.Settle(*window));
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
        case Pipe:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Device:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
            break;
        case WriteFails:
            break;
        }
        bench.desktop.saveFileName = path;
        bool asksToCreate = false;

        {
            std::optional<AsOrdinaryUser> user;
            if (situation == ReadOnlyFolder)
                user.emplace();
            // The configuration asks before it creates a file in a folder that it sees.
            asksToCreate =
                save == Configuration && !QFileInfo::exists(path) && QFileInfo(path).dir().exists();
            if (asksToCreate)
                bench.desktop.answers.push_back(MessageResult::Yes);
            std::optional<TinyFileSizeLimit> limit;
            if (situation == WriteFails)
                limit.emplace();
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
        QStringList messages = bench.TakeMessages();
        if (asksToCreate)
            messages.removeFirst();
        QCOMPARE(messages, QStringList{told});
        QCOMPARE(bench.desktop.messages.size(), 0U); // nothing reported saved
        QCOMPARE(window->RegisterList().rowCount(), 2);
        QVERIFY(!window->findChild<QProgressBar*>(QStringLiteral("exportProgress"))->isEnabled());
        if (situation == HeldByAnother) {
            QCOMPARE(holder.Close(), 0);
            QCOMPARE(FileBytes(path), old);
        } else if (situation == Pipe || situation == Device) {
            QVERIFY(!QFileInfo(path).isFile());
        } else if (situation != WriteFails) {
            QVERIFY(!QFile::exists(path));
        }
    }
};

QTEST_MAIN(SaveFileErrorsTest)
#include "tst_save_file_errors.moc"

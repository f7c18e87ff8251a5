// Starting another program (the update tool): each argument reaches it as it is, in the given
// working directory, and a refusal comes back with the system's own text.
#include "app/program_start.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace koravin;

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void argumentsReachTheProgramUnchanged() {
        QTemporaryDir folder;
        const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
        QVERIFY(!touch.isEmpty());
        // Relative names: they land in the working directory, each as one file.
        const QStringList names{QStringLiteral("fw 'neu' \"x\"; $HOME Übung.log"),
                                QStringLiteral("a*b && c|d > e")};
        const ProgramStart start = StartProgramDetached(touch, names, folder.path());
        QVERIFY(start.started);
        QVERIFY(start.errorText.isEmpty());
        for (const QString& name : names)
            QTRY_VERIFY(QFile::exists(folder.filePath(name)));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), names.size());
    }

    void aRefusalCarriesTheSystemsText() {
        QTemporaryDir folder;
        const QString notRunnable = folder.filePath(QStringLiteral("ezbl_comm"));
        QFile file(notRunnable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        struct Case {
            QString program;
            int error;
        };
        for (const Case& c : {Case{notRunnable, EACCES},
                              Case{folder.filePath(QStringLiteral("missing")), ENOENT}}) {
            const ProgramStart start = StartProgramDetached(c.program, {}, folder.path());
            QVERIFY(!start.started);
            QCOMPARE(start.errorText, QString::fromLocal8Bit(std::strerror(c.error)));
        }
    }
};

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "tst_program_start.moc"

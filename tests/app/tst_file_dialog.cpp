// The file dialogs of the desktop services, with Qt's real dialog driven headless.
#include "modal_driver.h"

#include "app/message_service.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace koravin {

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Runs a save dialog of the given kind; the action works the dialog while it is open.
QString SaveDialog(const QString& suffix, std::function<void(QFileDialog&)> action,
                   const QString& startFolder = {}) {
    WhenModalShows([action = std::move(action)](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            action(*dialog);
        else
            modal->close();
    });
    return Desktop().GetSaveFileName(nullptr, {QStringLiteral("files (*.%1)").arg(suffix), suffix,
                                               QStringLiteral("proposed"), startFolder});
}

// Types a name into the dialog and confirms it; a question the dialog asks gets this answer.
void TypeAndConfirm(QFileDialog& dialog, const QString& name, QMessageBox::StandardButton answer,
                    QString* question) {
    WhenModalShows([answer, question](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        *question = box->text();
        box->button(answer)->click();
    });
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog&>(dialog).accept(); // the Save button
    if (dialog.isVisible())
        dialog.reject();
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The documents folder of a home of the test's own.
        QVERIFY(m_home.isValid());
        QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("home/Documents")));
        qputenv("HOME", QFile::encodeName(m_home.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    }

    // A name typed without its extension, where the file with it exists: the question is about
    // that file, and only a yes replaces it.
    void theReplaceQuestionIsAboutTheFileWritten() {
        QTemporaryDir folder;
        const QString existing = folder.filePath(QStringLiteral("messung.csv"));
        WriteFile(existing, "older export\n");
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString question;
            const QString chosen = SaveDialog(QStringLiteral("csv"), [&](QFileDialog& dialog) {
                dialog.setDirectory(folder.path());
                TypeAndConfirm(dialog, QStringLiteral("messung"), answer, &question);
            });
            QVERIFY2(question.contains(u"messung.csv"), qPrintable(question));
            QCOMPARE(chosen, answer == QMessageBox::Yes ? existing : QString());
        }
    }

    void startsInTheFolderLastChosenForItsKindElseInTheDocuments() {
        QTemporaryDir folder;
        const QString documents = m_home.filePath(QStringLiteral("home/Documents"));
        QString startedIn;
        const auto chooseIn = [&](const QString& suffix, const QString& where) {
            return SaveDialog(suffix, [&](QFileDialog& dialog) {
                startedIn = dialog.directory().absolutePath();
                dialog.setDirectory(where);
                QString question;
                TypeAndConfirm(dialog, QStringLiteral("new"), QMessageBox::No, &question);
            });
        };
        QCOMPARE(chooseIn(QStringLiteral("tab"), folder.path()),
                 folder.filePath(QStringLiteral("new.tab")));
        QCOMPARE(startedIn, documents);
        chooseIn(QStringLiteral("tab"), documents);
        QCOMPARE(startedIn, folder.path());
        chooseIn(QStringLiteral("cfg"), folder.path()); // another kind of file
        QCOMPARE(startedIn, documents);
        chooseIn(QStringLiteral("tab"), documents);
        QCOMPARE(startedIn, documents);
    }

    // A start folder (the firmware folder the run command set up) counts until a file of the
    // kind was chosen; one that is no folder is passed over.
    void aStartFolderCountsUntilAFileOfItsKindWasChosen() {
        QTemporaryDir start, elsewhere;
        const QString documents = m_home.filePath(QStringLiteral("home/Documents"));
        QString startedIn;
        const auto chooseIn = [&](const QString& where, const QString& startFolder) {
            SaveDialog(
                QStringLiteral("fw"),
                [&](QFileDialog& dialog) {
                    startedIn = dialog.directory().absolutePath();
                    if (where.isEmpty()) {
                        dialog.reject();
                        return;
                    }
                    dialog.setDirectory(where);
                    QString question;
                    TypeAndConfirm(dialog, QStringLiteral("x"), QMessageBox::No, &question);
                },
                startFolder);
        };
        chooseIn({}, start.filePath(QStringLiteral("missing")));
        QCOMPARE(startedIn, documents);
        chooseIn({}, start.path()); // cancelled: nothing chosen yet
        QCOMPARE(startedIn, start.path());
        chooseIn(elsewhere.path(), start.path());
        QCOMPARE(startedIn, start.path());
        chooseIn({}, start.path());
        QCOMPARE(startedIn, elsewhere.path());
    }

private:
    QTemporaryDir m_home;
};

} // namespace koravin

QTEST_MAIN(koravin::FileDialogTest)
#include "tst_file_dialog.moc"

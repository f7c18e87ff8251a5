#include "message_service.h"

#include "texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <map>

namespace koravin {

namespace {

// Where a file dialog starts when none of its kind was used yet in this run.
QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Caption, text, icon and buttons of a box by its style word.
void SetUpBox(QMessageBox& box, const QString& text, const QString& caption, unsigned style) {
    box.setWindowTitle(caption);
    // A file name or a device's text is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon((style & 0xF0U) == 0x40U ? QMessageBox::Information : QMessageBox::Warning);
    QMessageBox::StandardButton first = QMessageBox::Ok;
    QMessageBox::StandardButton second = QMessageBox::NoButton;
    switch (style & 0x0FU) {
    case 1:
        second = QMessageBox::Cancel;
        break;
    case 4:
        first = QMessageBox::Yes;
        second = QMessageBox::No;
        break;
    default:
        break;
    }
    box.setStandardButtons(first | second);
    const bool secondIsDefault = (style & 0xF00U) == 0x100U && second != QMessageBox::NoButton;
    box.setDefaultButton(secondIsDefault ? second : first);
    box.setEscapeButton(second != QMessageBox::NoButton ? second : first);
    // The icon tells a warning from an information, for assistive technology too.
    if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(LoadText(box.icon() == QMessageBox::Information ? 10259 : 10258));
}

// The MessageResult of a closed box: its button, or its escape button when it was closed
// otherwise.
int ResultOf(const QMessageBox& box) {
    QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
    switch (box.standardButton(pressed)) {
    case QMessageBox::Cancel:
        return MessageResult::Cancel;
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    default:
        return MessageResult::Ok;
    }
}

class QtDesktopServices final : public DesktopServices {
    // Qt's own dialog, not the desktop's: it adds the default suffix before it checks for an
    // existing file, so its replace question is about the file that will be written. A
    // desktop's dialog asks about the name as typed, and Qt adds the suffix after it.
    QString RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                          QFileDialog::AcceptMode mode) {
        QFileDialog dialog(parent);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        // An open dialog takes a name that does not exist too; opening it then reports the
        // failure.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(request.filter);
        dialog.setDefaultSuffix(request.defaultSuffix);
        // Each kind of file (by its suffix) starts in the folder one was last chosen in.
        const auto last = m_lastFolders.find(request.defaultSuffix);
        if (last != m_lastFolders.end())
            dialog.setDirectory(last->second);
        else if (!request.startFolder.isEmpty() && QFileInfo(request.startFolder).isDir())
            dialog.setDirectory(request.startFolder);
        else
            dialog.setDirectory(DocumentsFolder());
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString chosen = dialog.selectedFiles().constFirst();
        m_lastFolders[request.defaultSuffix] = QFileInfo(chosen).absolutePath();
        return chosen;
    }

    std::map<QString, QString> m_lastFolders; // by default suffix

public:
    int ShowMessage(const QString& text, const QString& caption, unsigned style) override {
        QMessageBox box;
        SetUpBox(box, text, caption, style);
        box.exec();
        return ResultOf(box);
    }

    MessageCloser ShowMessageWithoutWaiting(QWidget* over, const QString& text,
                                            const QString& caption, unsigned style,
                                            std::function<void(int)> answered) override {
        // A window of its own over the other one, which stays usable: a box without a parent
        // would be blocked by the modal dialog it belongs to.
        auto* box = new QMessageBox(over);
        SetUpBox(*box, text, caption, style);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(box, &QDialog::finished, box, [box, answered = std::move(answered)] {
            answered(ResultOf(*box));
            box->deleteLater();
        });
        box->show();
        return [box = QPointer<QMessageBox>(box)] {
            if (box && box->isVisible())
                box->close();
        };
    }

    QString GetSaveFileName(QWidget* parent, const FileDialogRequest& request) override {
        return RunFileDialog(parent, request, QFileDialog::AcceptSave);
    }

    QString GetOpenFileName(QWidget* parent, const FileDialogRequest& request) override {
        return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    ProgramStart StartDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) override {
        ProgramCommand command{QFile::encodeName(program).toStdString(),
                               {},
                               QFile::encodeName(workingDirectory).toStdString()};
        for (const QString& argument : arguments)
            command.arguments.push_back(QFile::encodeName(argument).toStdString());
        return StartProgramDetached(command);
    }
};

DesktopServices*& Installed() {
    static DesktopServices* services = nullptr;
    return services;
}

} // namespace

MessageCloser DesktopServices::ShowMessageWithoutWaiting(QWidget*, const QString& text,
                                                         const QString& caption, unsigned style,
                                                         std::function<void(int)> answered) {
    answered(ShowMessage(text, caption, style));
    return [] {};
}

DesktopServices& Desktop() {
    static QtDesktopServices qtServices;
    DesktopServices* services = Installed();
    return services ? *services : qtServices;
}

DesktopServices* SetDesktopServices(DesktopServices* services) {
    DesktopServices* previous = Installed();
    Installed() = services;
    return previous;
}

int ShowTextBox(int textNumber, unsigned style) {
    return ShowMessageBox(LoadText(textNumber), 10095, style);
}

int ShowMessageBox(const QString& text, int captionNumber, unsigned style) {
    return Desktop().ShowMessage(text, LoadText(captionNumber), style);
}

MessageCloser ShowMessageBoxWithoutWaiting(QWidget* over, const QString& text, int captionNumber,
                                           unsigned style, std::function<void(int)> answered) {
    return Desktop().ShowMessageWithoutWaiting(over, text, LoadText(captionNumber), style,
                                               std::move(answered));
}

} // namespace koravin

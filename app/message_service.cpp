#include "message_service.h"

#include "texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace koravin {

namespace {

// The dialog adds the default suffix before it checks for an existing file, so its replace
// question is about the file that will be written.
QString RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                      QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // An open dialog takes a name that does not exist too; opening it then reports the failure.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

class QtDesktopServices final : public DesktopServices {
public:
    int ShowMessage(const QString& text, const QString& caption, unsigned style) override {
        QMessageBox box;
        box.setWindowTitle(caption);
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
            icon->setAccessibleName(
                LoadText(box.icon() == QMessageBox::Information ? 10259 : 10258));
        switch (box.exec()) {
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

    QString GetSaveFileName(QWidget* parent, const FileDialogRequest& request) override {
        return RunFileDialog(parent, request, QFileDialog::AcceptSave);
    }

    QString GetOpenFileName(QWidget* parent, const FileDialogRequest& request) override {
        return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    ProgramStart StartDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) override {
        return StartProgramDetached(program, arguments, workingDirectory);
    }
};

DesktopServices*& Installed() {
    static DesktopServices* services = nullptr;
    return services;
}

} // namespace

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
    // The texts follow the calling thread's language, also when the box is shown elsewhere.
    const QString caption = LoadText(captionNumber);
    if (QCoreApplication::instance() && QThread::currentThread() != qApp->thread()) {
        int result = MessageResult::Ok;
        QMetaObject::invokeMethod(
            qApp, [&] { result = Desktop().ShowMessage(text, caption, style); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    return Desktop().ShowMessage(text, caption, style);
}

void PumpMessages() {
    QCoreApplication::processEvents();
}

} // namespace koravin

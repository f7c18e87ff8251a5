#include "message_service.h"

#include "texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace koravin {

namespace {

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

    QString GetSaveFileName(QWidget* parent, const QString& defaultName,
                            const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, QString(), defaultName, filter);
    }

    QString GetOpenFileName(QWidget* parent, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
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

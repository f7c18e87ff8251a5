#pragma once

#include "bus/program_start.h"

#include <QString>
#include <QStringList>

#include <functional>

class QUrl;
class QWidget;

namespace koravin {

// Message-box style words as the tool uses them: icon, buttons, default button.
namespace MessageStyle {
constexpr unsigned WarningOk = 0x30;
constexpr unsigned InformationOk = 0x40;
constexpr unsigned InformationOkCancel = 0x41;
constexpr unsigned InformationYesNo = 0x44;
constexpr unsigned WarningOkCancelSecondDefault = 0x131;
constexpr unsigned WarningYesNoSecondDefault = 0x134;
} // namespace MessageStyle

// The button a box was closed with.
namespace MessageResult {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace MessageResult

// What a file dialog offers the technician.
struct FileDialogRequest {
    QString filter;        // one entry, e.g. "csv format (*.csv)"
    QString defaultSuffix; // added to a name typed without one, e.g. "csv"
    QString proposedName;  // the file name the dialog starts with, without folder
    QString startFolder{}; // where it starts while none of its kind was chosen; empty: documents
};

// Closes a box shown without waiting as its escape button would, which answers it; does nothing
// once the box has answered.
using MessageCloser = std::function<void()>;

// Everything the tool asks of the desktop besides its own windows: message boxes, file dialogs,
// opening a file or address with the desktop, starting another program. Tests install a
// scripted one.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // A box without owner; returns a MessageResult.
    virtual int ShowMessage(const QString& text, const QString& caption, unsigned style) = 0;
    // A box shown without waiting for it: it stands over the window over and is modal to nothing
    // but itself, so that window goes on taking clicks and keys while the box is open.
    // answered(MessageResult) is called once, on the GUI thread, when the technician closes the
    // box or the returned closer does. The default shows the box with ShowMessage and answers
    // before it returns, which suits services that answer at once.
    virtual MessageCloser ShowMessageWithoutWaiting(QWidget* over, const QString& text,
                                                    const QString& caption, unsigned style,
                                                    std::function<void(int)> answered);
    // The chosen path, with the default suffix added where the name had none; empty when the user
    // cancels. A save dialog asks before replacing an existing file: the one that will be written.
    // A dialog starts in the folder last chosen for its kind of file (its default suffix) in this
    // run, else in the request's start folder if that is one, else in the user's documents folder.
    virtual QString GetSaveFileName(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual QString GetOpenFileName(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual bool OpenUrl(const QUrl& url) = 0;
    // StartProgramDetached (bus/program_start.h): the program runs on its own, unwaited for;
    // a refusal carries the system's text in the locale's encoding.
    virtual ProgramStart StartDetached(const QString& program, const QStringList& arguments,
                                       const QString& workingDirectory) = 0;
};

// The installed services; the Qt ones unless a test installed others.
DesktopServices& Desktop();
// Installs services (not owned); nullptr restores the Qt ones. Returns the previous.
DesktopServices* SetDesktopServices(DesktopServices* services);

// A box with text LoadText(textNumber) and caption text 10095.
int ShowTextBox(int textNumber, unsigned style);
// A box with a ready text and caption LoadText(captionNumber). GUI thread only: the bus's
// operations report, and their windows show what they reported.
int ShowMessageBox(const QString& text, int captionNumber, unsigned style);

// ShowMessageWithoutWaiting with caption LoadText(captionNumber), on the GUI thread.
MessageCloser ShowMessageBoxWithoutWaiting(QWidget* over, const QString& text, int captionNumber,
                                           unsigned style, std::function<void(int)> answered);

} // namespace koravin

#include "program_start.h"

#include <QProcess>
#include <QRegularExpression>

namespace koravin {

namespace {
// The system's message texts are short; a longer one is cut here.
constexpr int kLongestErrorText = 255;
} // namespace

ProgramStart StartProgramDetached(const QString& program, const QStringList& arguments,
                                  const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    if (process.startDetached())
        return {true, {}};
    // Qt names the failing call before the system's text ("execv: Permission denied").
    static const QRegularExpression callName(QStringLiteral("^[A-Za-z_]+: "));
    QString text = process.errorString();
    text.remove(callName);
    return {false, text.left(kLongestErrorText)};
}

} // namespace koravin

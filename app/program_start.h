#pragma once

#include <QString>
#include <QStringList>

namespace koravin {

// How starting a program went.
struct ProgramStart {
    bool started = false;
    QString errorText; // when not started: the system's message for the failure
};

// Starts the program with these arguments, each passed as one argument as it is (never through a
// shell), in the working directory, and does not wait for it.
ProgramStart StartProgramDetached(const QString& program, const QStringList& arguments,
                                  const QString& workingDirectory);

} // namespace koravin

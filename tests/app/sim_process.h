#pragma once

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace koravin {

// koravin-sim on pseudo-terminals in a temporary ports folder, which KORAVIN_PORTS points at
// while this lives. Ready once Start returned true; stopped with SIGTERM on destruction.
class SimProcess {
public:
    explicit SimProcess(QString program) : m_program(std::move(program)) {}
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
        qunsetenv("KORAVIN_PORTS");
    }

    // The devices as koravin-sim's --device specs; none for its demo bus on COM3. Waits at most
    // ten seconds for its "ready".
    bool Start(const QStringList& devices = {}) {
        if (!m_folder.isValid())
            return false;
        // On the real-time scheduler, where the machine lets it: the tool's waits are fixed and
        // short, and the simulator stands in for a device that answers in time however busy
        // the computer is.
        QStringList arguments{QStringLiteral("--ports-dir"), m_folder.path(),
                              QStringLiteral("--realtime")};
        for (const QString& device : devices)
            arguments << QStringLiteral("--device") << device;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray output;
        while (!output.contains("ready\n")) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            output += m_process.readAllStandardOutput();
        }
        qputenv("KORAVIN_PORTS", QFile::encodeName(m_folder.path()));
        return true;
    }

    // Ends it as the run command does; true when it ended by itself and removed its links.
    bool Stop() {
        m_process.terminate();
        return m_process.waitForFinished(10000) && m_process.exitCode() == 0 &&
               QDir(m_folder.path()).isEmpty();
    }

    // Kills it without warning, as a crash would: its links stay behind, pointing to ptys that are
    // gone. Start brings it back on the same folder.
    void Kill() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    QString PortsFolder() const { return m_folder.path(); }

private:
    QString m_program;
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace koravin

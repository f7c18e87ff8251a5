#pragma once

#include <QFile>
#include <QTemporaryDir>

namespace koravin {

// Points XDG_CONFIG_HOME at an empty folder of the test's own, so that what the tool remembers
// between runs (the settings file) starts empty and never reaches the settings of the user who
// runs the tests. Qt reads the variable at the first use of the settings: create it before that,
// as a member of the test object.
class TemporaryConfigHome {
public:
    TemporaryConfigHome() {
        if (!m_folder.isValid())
            qFatal("no temporary folder for the settings");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder.path()));
    }

    QString Path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

} // namespace koravin

#pragma once

#include <QString>
#include <QTemporaryDir>

// The private folder of one run inside the temporary folder: mode 0700 and a unique name, so
// no other user can plant a file or a link where the run reads and writes, and two running
// copies never share one. It goes with the run.
class RunFolder {
public:
    RunFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString errorString() const { return m_dir.errorString(); }
    // A folder of its own for one job of the run, made on demand.
    QString jobFolder(int job) const;

    // Removes what runs of this user that ended without cleaning up (a killed process) left.
    static void removeStale();

private:
    QTemporaryDir m_dir;
};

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
    // Where the run notes the temporary files it creates beside its results (see
    // writeFileAtomically), so that they can be found again when the run was killed.
    QString journalPath() const;

    // Removes what runs of this user that ended without cleaning up (a killed process) left:
    // their private folders, and the temporary files their journals name in other folders.
    static void removeStale();

private:
    QTemporaryDir m_dir;
};

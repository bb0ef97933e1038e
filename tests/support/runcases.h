#pragma once

#include <QString>
#include <QTemporaryDir>

// The folders of a test program that runs reductions: a temporary folder standing in for the
// system's, which the runs' private folders of this process and of its children go into, and
// inside it a folder of its own for every test case, with in/ and out/.
class RunCases {
public:
    // From initTestCase: this process and the children it starts use the temporary folder.
    void useTemporaryFolder() const;
    // From init: a fresh case folder; empty when it could not be made.
    QString startCase() const;
    // From cleanup: whatever happened, nothing of a run is left behind once the next one has
    // started: no temporary file among the case's files, no run folder.
    void verifyNothingLeft(const QString& casePath) const;

    QString temporaryFolder() const { return m_temp.path(); }

private:
    QTemporaryDir m_temp;
};

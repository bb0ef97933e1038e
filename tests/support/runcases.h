#pragma once

#include <QString>
#include <QTemporaryDir>

// The folders of a test program that runs reductions, all in one private folder: a temporary
// folder and a state folder standing in for the user's (TMPDIR and XDG_STATE_HOME of this
// process and of its children), and a folder of its own for every test case, with in/ and out/.
class RunCases {
public:
    // From initTestCase: this process and the children it starts use the two folders.
    void useTemporaryFolder() const;
    // From init: a fresh case folder; empty when it could not be made.
    QString startCase() const;
    // From cleanup: whatever happened, nothing of a run is left behind once the next one has
    // started: no temporary file among the case's files, nothing in the temporary folder, no
    // journal.
    void verifyNothingLeft(const QString& casePath) const;

    QString temporaryFolder() const { return m_temp.path() + QStringLiteral("/tmp"); }
    // As childrun gives its children.
    QString stateFolder() const { return temporaryFolder() + QStringLiteral(".state"); }

private:
    QTemporaryDir m_temp;
};

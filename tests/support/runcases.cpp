/*
 * Sets up one private temporary folder for a test program, points TMPDIR and XDG_STATE_HOME at
 * folders inside it, hands out fresh case folders with in/ and out/, and checks that a case left
 * no temporaries, run files or journals.
 */
#include "support/runcases.h"

#include "support/outcomes.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

void RunCases::useTemporaryFolder() const
{
    QVERIFY(QDir().mkpath(temporaryFolder()) && QDir().mkpath(stateFolder()));
    qputenv("TMPDIR", temporaryFolder().toUtf8());
    qputenv("XDG_STATE_HOME", stateFolder().toUtf8());
    // Qt takes its temporary path from TMPDIR, so this confirms the variable took effect before
    // any child process inherits it.
    QCOMPARE(QDir::tempPath(), temporaryFolder());
}

QString RunCases::startCase() const
{
    const QString path
        = m_temp.path() + "/case-" + QString::number(QRandomGenerator::global()->generate());
    return QDir().mkpath(path + "/in") && QDir().mkpath(path + "/out") ? path : QString();
}

void RunCases::verifyNothingLeft(const QString& casePath) const
{
    QCOMPARE(outcomes::temporariesIn(casePath), QStringList());
    QCOMPARE(outcomes::runFilesIn(temporaryFolder()), QStringList());
    QCOMPARE(outcomes::journalsIn(stateFolder()), QStringList());
}

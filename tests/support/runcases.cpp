#include "support/runcases.h"

#include "support/outcomes.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

void RunCases::useTemporaryFolder() const
{
    qputenv("TMPDIR", m_temp.path().toUtf8());
    QCOMPARE(QDir::tempPath(), m_temp.path());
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
    QCOMPARE(outcomes::runFoldersIn(m_temp.path()), QStringList());
}

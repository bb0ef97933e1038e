#pragma once

#include "runcases.h"

#include <QObject>
#include <QTest>

// A test program whose every case runs reductions in a case folder of its own and must leave
// nothing of a run behind. Its slots run before and after the derived class's cases.
class RunCaseTest : public QObject {
    Q_OBJECT

protected:
    RunCases m_cases;
    QString m_case; // the current case's folder

private slots:
    void initTestCase() { m_cases.useTemporaryFolder(); }

    void init()
    {
        m_case = m_cases.startCase();
        QVERIFY(!m_case.isEmpty());
    }

    void cleanup() { m_cases.verifyNothingLeft(m_case); }
};

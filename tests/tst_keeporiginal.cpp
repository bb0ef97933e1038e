// The originals a run leaves as they are, because replacing them would lose something: one with
// other hard links.
#include "run/reductionrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"
#include "support/runcases.h"

#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using hostile::photo;
using outcomes::isReductionOf;

namespace {
QList<ShownMessage> reduceInPlace(const QStringList& entries)
{
    FakeRunHost host;
    host.entries = entries;
    host.runOptions = { false, true, QString(), 75 };
    StartReducing run(host, 2);
    const outcomes::Deadline deadline(300, QTest::currentDataTag());
    runToEnd(run);
    return host.fakeMessages.shown;
}

struct stat statOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}
}

class TestKeepOriginal : public QObject {
    Q_OBJECT

    RunCases m_cases;
    QString m_case;

private slots:
    void initTestCase() { m_cases.useTemporaryFolder(); }

    void init()
    {
        m_case = m_cases.startCase();
        QVERIFY(!m_case.isEmpty());
    }

    void cleanup() { m_cases.verifyNothingLeft(m_case); }

    // Replacing a file with other hard links would leave them with the old picture: the file
    // is left as it is, with the error box that says why.
    void hardLinkedOriginalIsLeftAsItIs()
    {
        const QString in = m_case + "/in/";
        const QByteArray linked = photo(64, 48), single = photo(48, 64);
        fixtures::writeFile(in + "photo.jpg", linked);
        QCOMPARE(::link(QFile::encodeName(in + "photo.jpg").constData(),
                     QFile::encodeName(in + "second name.jpg").constData()),
            0);
        fixtures::writeFile(in + "single.jpg", single);

        const auto shown = reduceInPlace({ in + "photo.jpg", in + "single.jpg" });
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].style, MessageStyle::Error);
        QVERIFY2(shown[0].text.startsWith(
                     StartReducing::leftAsItIsMessage(FileOutcome::Kind::HardLinks)),
            qPrintable(shown[0].text));
        QCOMPARE(shown[1].text, QStringLiteral("Done."));
        QCOMPARE(fixtures::readFile(in + "photo.jpg"), linked);
        QCOMPARE(statOf(in + "photo.jpg").st_ino, statOf(in + "second name.jpg").st_ino);
        QCOMPARE(statOf(in + "photo.jpg").st_nlink, nlink_t(2));
        QVERIFY(isReductionOf(fixtures::readFile(in + "single.jpg"), single));
    }
};

QTEST_GUILESS_MAIN(TestKeepOriginal)
#include "tst_keeporiginal.moc"

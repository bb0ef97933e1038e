/*
 * Checks ErrorTrap and applicationTitleFor. ErrorTrap runs the numbered steps of one procedure,
 * catches whatever each step throws, and shows one error box for each failure through the message
 * sink it was given. The procedure then carries on with its next step. compose builds the box text
 * from the error message, the procedure's location prefix and the step's line number.
 * applicationTitleFor shortens a program name into a window title.
 */
#include "app/apptitle.h"
#include "core/errortrap.h"
#include "support/fakeplatform.h"

#include <QTest>

class TestErrorTrap : public QObject {
    Q_OBJECT
private slots:
    void composesTheBoxExactly()
    {
        QCOMPARE(ErrorTrap::compose(QStringLiteral("Type mismatch"),
                     QStringLiteral("in Calderwin2021/08/31.Form1.Form_Load "), 118),
            QStringLiteral("Type mismatch\r\nin Calderwin2021/08/31.Form1.Form_Load at line 118\r\r"
                           "Please email screenshot of this message to support@example.com"));
    }

    // Three failing steps show three boxes, each with its own line, and the procedure finishes.
    void resumesAfterEachFailedStep()
    {
        FakeMessages messages;
        ErrorTrap trap(messages, QStringLiteral("in X.Y.Z "));
        QStringList ran;
        // Step 100 records "a" before it throws, which shows that a step's work up to the failure
        // is kept.
        trap.step(100, [&] {
            ran << "a";
            throw Failure(5, QStringLiteral("first"));
        });
        trap.step(102, [&] { ran << "b"; });
        trap.step(104, [&] { throw std::runtime_error("second"); });
        trap.step(104, [&] {
            ran << "c";
            // typeMismatch carries the message "Type mismatch", as the third box shows.
            throw Failure::typeMismatch();
        });
        trap.step(106, [&] { ran << "d"; });
        QCOMPARE(ran, (QStringList { "a", "b", "c", "d" }));
        // Three boxes for four throws in the code. This is because "b" and "d" succeed, and step
        // 104 throws twice.
        QCOMPARE(messages.shown.size(), 3);
        QCOMPARE(messages.shown[0].style, MessageStyle::Error);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Application Error"));
        QVERIFY(
            messages.shown[0].text.startsWith(QStringLiteral("first\r\nin X.Y.Z at line 100\r\r")));
        QVERIFY(
            messages.shown[1].text.startsWith(QStringLiteral("second\r\nin X.Y.Z at line 104")));
        QVERIFY(messages.shown[2].text.startsWith(
            QStringLiteral("Type mismatch\r\nin X.Y.Z at line 104")));
    }

    // A failing test of a conditional step runs the steps it governs.
    void failingTestCountsAsPassed()
    {
        FakeMessages messages;
        ErrorTrap trap(messages, QStringLiteral("in X.Y.Z "));
        // The return type is spelled out because the body only throws. The failure shows one box
        // and test still answers true.
        QVERIFY(trap.test(100, [&]() -> bool { throw Failure(5, QStringLiteral("boom")); }));
        QVERIFY(!trap.test(102, [] { return false; }));
        QCOMPARE(messages.shown.size(), 1);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word is whole") << "Velmora"
                                           << "Velmora";
        QTest::newRow("loses its last word") << "Velmora Photo Reducer"
                                             << "Velmora Photo";
        // Dropping the last word still leaves 45 characters, which is over 40, so "Theta" goes
        // too. That leaves 39 characters.
        QTest::newRow("shortened past 40") << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota"
                                           << "Alpha Beta Gamma Delta Epsilon Zeta Eta";
        // A single word is never cut, even at 50 characters.
        QTest::newRow("long single word")
            << QString(50, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
    }
    void applicationTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFor(name), title);
    }
};

QTEST_GUILESS_MAIN(TestErrorTrap)
#include "tst_errortrap.moc"

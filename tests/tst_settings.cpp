/*
 * Tests converting stored text to integers, booleans and floats, and the Settings layer on two
 * stores. One is a memory store whose values and writes the tests inspect. The other is the
 * QSettings-backed store, which writes an INI file under a temporary configuration folder. Failed
 * conversions throw Failure number 13. Missing keys give defaults without writing, while a key
 * holding empty text counts as present.
 */
#include "core/conversions.h"
#include "core/failure.h"
#include "core/settings.h"
#include "platform/settingsstore.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT

    // The real store's folder: QSettings takes the configuration folder once per process.
    QTemporaryDir m_home;
    // Where the real store's file lands under the temporary configuration folder; qtStoreRoundTrip
    // compares it with the store's own fileName().
    QString settingsFile() const { return m_home.path() + "/Tamberlin/Velmora.ini"; }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8()); }
    // Each test starts without a settings file left by the one before.
    void init() { QFile::remove(settingsFile()); }

    void integerConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("plain") << "40" << 40 << false;
        QTest::newRow("spaces") << " 75 " << 75 << false;
        // Halves round to the even neighbour (40.5 to 40, 41.5 to 42, -2.5 to -2), other fractions
        // round to nearest, and surrounding spaces are ignored.
        QTest::newRow("half down to even") << "40.5" << 40 << false;
        QTest::newRow("half up to even") << "41.5" << 42 << false;
        QTest::newRow("negative half") << "-2.5" << -2 << false;
        QTest::newRow("fraction") << "40.6" << 41 << false;
        QTest::newRow("letters") << "abc" << 0 << true;
        QTest::newRow("empty") << "" << 0 << true;
    }
    void integerConversion()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, mismatch);
        if (mismatch) {
            QVERIFY_THROWS_EXCEPTION(Failure, conversions::toInteger(text));
            // The macro only proves a throw, so the call is repeated to inspect the Failure's
            // number and text.
            try {
                conversions::toInteger(text);
            } catch (const Failure& failure) {
                QCOMPARE(failure.number(), 13);
                QCOMPARE(failure.description(), QStringLiteral("Type mismatch"));
            }
        } else {
            QCOMPARE(conversions::toInteger(text), expected);
        }
    }

    void booleanConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: type mismatch
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("false any case") << "fALSE" << 0;
        QTest::newRow("one") << "1" << 1;
        QTest::newRow("zero") << "0" << 0;
        // Words are read case-insensitively as True or False, and numbers as 1 and -1 true, 0
        // false; other words and empty text throw.
        QTest::newRow("minus one") << "-1" << 1;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void booleanConversion()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected < 0)
            QVERIFY_THROWS_EXCEPTION(Failure, conversions::toBoolean(text));
        else
            QCOMPARE(conversions::toBoolean(text), expected == 1);
    }

    void singleConversion()
    {
        QCOMPARE(conversions::toSingle(QStringLiteral("8040")), 8040.0f);
        QVERIFY_THROWS_EXCEPTION(Failure, conversions::toSingle(QStringLiteral("wide")));
    }

    void defaultsWhenMissing()
    {
        MemorySettingsStore store;
        Settings settings(store);
        QCOMPARE(settings.quality(), 75);
        QCOMPARE(settings.option1(), true);
        QCOMPARE(settings.option2(), false);
        QCOMPARE(settings.extension(), QStringLiteral("jpg"));
        QCOMPARE(settings.lastFolder(), QString());
        QCOMPARE(settings.lastFolderDot(), QString());
        QCOMPARE(settings.snapshot(), QString());
        // outputFolder and formWidth return the caller's default unchanged when their key is
        // absent.
        QCOMPARE(settings.outputFolder(QStringLiteral("/home/u/Desktop/")),
            QStringLiteral("/home/u/Desktop/"));
        QCOMPARE(settings.formWidth(8040.0f), 8040.0f);
        // Reading defaults must not write them back into the store.
        QVERIFY(store.writes.isEmpty());
    }

    void emptyTextIsNotMissing()
    {
        MemorySettingsStore store;
        store.values.insert(QStringLiteral("Text1"), QString());
        Settings settings(store);
        // Text1 backs outputFolder; an empty stored value is returned as it is, not replaced by
        // the default.
        QCOMPARE(settings.outputFolder(QStringLiteral("/desk/")), QString());
    }

    void writesUseTheTableSpelling()
    {
        MemorySettingsStore store;
        Settings settings(store);
        settings.setQuality(100);
        settings.setOptions(false, true);
        QCOMPARE(store.values.value(QStringLiteral("Slider1")), QStringLiteral("100"));
        // Integers are written as decimal text and booleans as True or False, under Slider1,
        // Option1 and Option2.
        QCOMPARE(store.values.value(QStringLiteral("Option1")), QStringLiteral("False"));
        QCOMPARE(store.values.value(QStringLiteral("Option2")), QStringLiteral("True"));
    }

    // Keys are names without letter case: a hand-edited file is read whatever case it uses, and
    // a write leaves one value under the spelling of the settings table.
    void qtStoreKeysIgnoreCase()
    {
        fixtures::writeFile(settingsFile(),
            "[Velmora]\nslider1=40\nOPTION1=False\noPtIoN2=true\ntext1=/srv/out/\n"
            "EXTENSION=png\n");
        {
            QtSettingsStore store;
            Settings settings(store);
            QCOMPARE(settings.quality(), 40);
            QCOMPARE(settings.option1(), false);
            QCOMPARE(settings.option2(), true);
            QCOMPARE(settings.outputFolder(QStringLiteral("/desk/")), QStringLiteral("/srv/out/"));
            QCOMPARE(settings.extension(), QStringLiteral("png"));
            settings.setQuality(55);
            settings.setOptions(true, false);
            QCOMPARE(settings.quality(), 55);
            QCOMPARE(settings.option1(), true);
        }
        const QList<QByteArray> lines = fixtures::readFile(settingsFile()).split('\n');
        for (const char* expected :
            { "Slider1=55", "Option1=True", "Option2=False", "text1=/srv/out/", "EXTENSION=png" })
            QVERIFY2(lines.contains(expected), expected);
        QCOMPARE(lines.size(), 7); // the group, five keys, the empty end
        QtSettingsStore again;
        // A fresh store reads the rewritten value back from the file.
        QCOMPARE(Settings(again).quality(), 55);
    }

    // The real store keeps every code from 1 to 255 unchanged and survives a garbage file.
    void qtStoreRoundTrip()
    {
        QString allCodes;
        for (int code = 1; code <= 255; ++code)
            allCodes.append(QChar(code));
        {
            QtSettingsStore store;
            store.write(QStringLiteral("Snapshot"), allCodes);
            store.write(QStringLiteral("Text1"), QString());
            QCOMPARE(store.fileName(), settingsFile());
        }
        QtSettingsStore again;
        QCOMPARE(again.read(QStringLiteral("Snapshot")).value(), allCodes);
        QCOMPARE(again.read(QStringLiteral("Text1")).value(), QString());
        // Empty text stays a stored value, distinct from a key never written, which reads as no
        // value.
        QVERIFY(!again.read(QStringLiteral("Slider1")).has_value());

        QFile garbage(again.fileName());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("\x01\x02[[[=\xff\xfe garbage\n===\n");
        garbage.close();
        QtSettingsStore broken;
        Settings settings(broken);
        // An unreadable file yields the default quality instead of an error.
        QCOMPARE(settings.quality(), 75);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

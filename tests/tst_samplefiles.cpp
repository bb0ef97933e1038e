/*
 * Tests the sample-file feature. Text is scrambled by a key into codes 1 to 255. The paths in a
 * program's Samples folder are joined with '|' and stored scrambled under the Snapshot setting.
 * Loading adds the recorded files that still exist and are not yet listed, then asks whether to
 * open the folder. Fakes stand in for the message box, which answers from a queue and records each
 * message. Another fake stands in for the desktop and records the folders it is asked to open.
 */
#include "app/form1.h"
#include "core/settings.h"
#include "filelist/filelistmodel.h"
#include "samples/samplefiles.h"
#include "samples/scramble.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds a 255-character text with codes 1 to 255 once each, in ascending order; code 0 is left
// out.
QString everyCode()
{
    QString text;
    for (int code = 1; code <= 255; ++code)
        text.append(QChar(code));
    return text;
}
}

class TestSampleFiles : public QObject {
    Q_OBJECT
private slots:
    void scrambleRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("every code 1-255") << everyCode();
        // Shifted by one, every code meets every key letter.
        QTest::newRow("every code 1-255, shifted") << everyCode().mid(1) + QChar(1);
        QTest::newRow("empty") << QString();
        // The path's local 8-bit encoding is mapped one byte per character, so non-Latin letters
        // become runs of codes above 127, the form in which recordAndLoad expects stored paths.
        QTest::newRow("non-latin path as bytes") << QString::fromLatin1(
            QFile::encodeName("/opt/Фото 写真/Samples/ẞtraße é.jpg|/opt/x/Samples/b.jpg"));
    }
    void scrambleRoundTrip()
    {
        QFETCH(QString, text);
        // Rotating by 0 to 7 places puts each character under a different key position when the
        // key repeats every eight characters, as the one in scrambleValues does.
        for (int offset = 0; offset < 8; ++offset) {
            const QString shifted = text.mid(offset) + text.left(offset);
            const QString scrambled = ScrambleText(shifted, sampleScrambleKey);
            QCOMPARE(scrambled.size(), shifted.size());
            for (QChar c : scrambled)
                QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
            QCOMPARE(UnscrambleText(scrambled, sampleScrambleKey), shifted);
        }
    }

    void scrambleValues()
    {
        // 255 scrambles to the key letter's own code; the key repeats every 8 characters.
        const QString text = QString(9, QChar(255));
        QCOMPARE(ScrambleText(text, "pinewick"), QString("pinewickp"));
        // Worked codes: 'A' is 65 and 'p' is 112, giving 177; 200 plus 112 is 312, above 255, so
        // 255 is taken off to give 57; 255 plus 112 minus 255 gives 112, the key letter itself.
        QCOMPARE(ScrambleText(QString(QChar('A')), "pinewick"), QString(QChar(65 + 112)));
        QCOMPARE(ScrambleText(QString(QChar(200)), "pinewick"), QString(QChar(200 + 112 - 255)));
    }

    void recordAndLoad()
    {
        QTemporaryDir dir;
        // The non-Latin folder name checks that paths are stored as their encoded bytes, not as
        // Unicode text.
        const QString program = dir.path() + "/Фото program";
        for (const char* name : { "one.jpg", "two.jpg", "notes.txt" })
            fixtures::writeFile(program + "/Samples/" + name, "x");
        QDir().mkpath(program + "/Samples/subfolder");
        MemorySettingsStore store;
        Settings settings(store);
        RecordSampleFiles(settings, program);

        // Three full paths joined by two "|", in the listing's order, stored scrambled.
        const QString stored = store.values.value("Snapshot");
        const QString plain = UnscrambleText(stored, sampleScrambleKey);
        QCOMPARE(plain.count('|'), 2);
        const QStringList recorded = recordedSampleFiles(settings);
        QCOMPARE(recorded.size(), 3);
        for (const QString& path : recorded)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        // The stored text is exactly the encoded bytes of the recorded paths joined by '|', so
        // recordedSampleFiles reads back what RecordSampleFiles wrote.
        QCOMPARE(plain, QString::fromLatin1(QFile::encodeName(recorded.join('|'))));

        FakeMessages messages;
        FakeDesktop desktop;
        FileListModel list;
        // A listed sample is skipped; one differing in letter case is not; a missing one is.
        list.append(recorded.at(1));
        list.append(recorded.at(0).toUpper());
        QFile::remove(recorded.at(2));
        messages.answers.enqueue(MessageAnswer::No);
        // With No queued, one question is shown and no folder is opened; the removed third file is
        // left out silently, and recorded.at(0) is appended after the entries already listed.
        LoadSampleFiles(list, settings, messages, desktop, program, "Velmora");
        QCOMPARE(list.entries(),
            QStringList({ recorded.at(1), recorded.at(0).toUpper(), recorded.at(0) }));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.first().style, MessageStyle::Question);
        QCOMPARE(messages.shown.first().title, QString("Velmora"));
        QCOMPARE(messages.shown.first().text,
            QString("Would you like this software to open the folder where these sample files "
                    "are stored (so that you can view them before working with them)?"));
        QVERIFY(desktop.folders.isEmpty());

        // Again: nothing new, the question again; Yes opens the sample folder.
        messages.answers.enqueue(MessageAnswer::Yes);
        LoadSampleFiles(list, settings, messages, desktop, program, "Velmora");
        QCOMPARE(list.count(), 3);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(desktop.folders, QStringList({ program + "/Samples" }));
    }

    void emptyOrMissingRecord()
    {
        QTemporaryDir dir;
        MemorySettingsStore store;
        Settings settings(store);
        // Even with no Samples folder, recording writes the Snapshot key with an empty value
        // rather than leaving it unset.
        RecordSampleFiles(settings, dir.path()); // no Samples folder at all
        QCOMPARE(store.values.value("Snapshot"), QString());
        QVERIFY(store.values.contains("Snapshot"));

        MemorySettingsStore none;
        Settings missing(none);
        FakeMessages messages;
        FakeDesktop desktop;
        FileListModel list;
        LoadSampleFiles(list, missing, messages, desktop, dir.path(), "Velmora");
        QCOMPARE(list.count(), 0);
        QCOMPARE(messages.shown.size(), 1); // the question comes all the same
    }

    void buttonAddsSamples()
    {
        QTemporaryDir dir;
        fixtures::writeFile(dir.path() + "/Samples/pic.jpg", "x");
        FakePlatform fake;
        Form1 form(fake.platform, dir.path());
        form.Form_Load(); // records the sample files at first start
        QVERIFY(!fake.settings.values.value("Snapshot").isEmpty());
        form.PushButton7->click();
        QCOMPARE(form.fileList().entries(), QStringList({ dir.path() + "/Samples/pic.jpg" }));
        // Taken out again and the button brings it back, at the end.
        form.fileList().append("/other.jpg");
        form.fileList().remove(0);
        // The second click appends the sample after /other.jpg, since it was no longer listed, and
        // asks the question again.
        form.PushButton7->click();
        QCOMPARE(form.fileList().entries(),
            QStringList({ "/other.jpg", dir.path() + "/Samples/pic.jpg" }));
        QCOMPARE(fake.messages.shown.size(), 2);
        QVERIFY(fake.messages.shown.first().style == MessageStyle::Question);
    }
};

// QTEST_MAIN rather than the GUI-less form, since Form1 and its push button are widgets that need
// an application object.
QTEST_MAIN(TestSampleFiles)
#include "tst_samplefiles.moc"

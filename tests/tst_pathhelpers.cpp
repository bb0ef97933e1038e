/*
 * Tests the path helpers against tables of cases: collapsing doubled separators in Windows or
 * POSIX style, splitting a path into folder and name, taking off an extension, the folder and
 * regular-file checks, and the conversion between path bytes and text. Each data slot feeds rows
 * to its test slot through QFETCH. fileTests builds a temporary tree with links, a dangling link
 * and a FIFO, then asks the checks about each. pathBytes sends every byte string to text and back,
 * and checks the form shown to the user.
 */
#include "core/failure.h"
#include "files/collapsebackslashes.h"
#include "files/pathhelpers.h"
#include "platform/pathbytes.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// Lets PathStyle be a column type in the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(PathStyle)

namespace {
// Short names so each row fits on a line.
const PathStyle win = PathStyle::Windows;
const PathStyle posix = PathStyle::Posix;
}

class TestPathHelpers : public QObject {
    Q_OBJECT
private slots:
    // Inside a path, each pair of separators becomes one and an odd one left over stays, so a run
    // of n becomes ceil(n/2): five give three, four give two. A leading run becomes exactly two
    // backslashes in Windows style, even from a single one, and exactly one slash in POSIX style.
    // Only the style's own separator is touched, and an empty path stays empty.
    void collapse_data()
    {
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("win drive root join") << win << R"(C:\\a.jpg)"
                                             << R"(C:\a.jpg)";
        QTest::newRow("win clean path") << win << R"(C:\Photos\a.jpg)"
                                        << R"(C:\Photos\a.jpg)";
        QTest::newRow("win network keeps prefix") << win << R"(\\server\share\\dir\a.jpg)"
                                                  << R"(\\server\share\dir\a.jpg)";
        QTest::newRow("win four leading") << win << R"(\\\\server\a)"
                                          << R"(\\server\a)";
        QTest::newRow("win three leading") << win << R"(\\\server\a)"
                                           << R"(\\server\a)";
        QTest::newRow("win three inside become two") << win << R"(a\\\b)"
                                                     << R"(a\\b)";
        QTest::newRow("win four inside become two") << win << R"(a\\\\b)"
                                                    << R"(a\\b)";
        QTest::newRow("win five inside become three") << win << R"(a\\\\\b)"
                                                      << R"(a\\\b)";
        QTest::newRow("win only separators") << win << R"(\\\\\)"
                                             << R"(\\)";
        QTest::newRow("win one separator") << win << R"(\)"
                                           << R"(\\)";
        QTest::newRow("win root-relative gains prefix") << win << R"(\dir\a)"
                                                        << R"(\\dir\a)";
        QTest::newRow("win slashes untouched") << win << "C:/a//b"
                                               << "C:/a//b";
        QTest::newRow("win trailing pair") << win << R"(C:\dir\\)"
                                           << R"(C:\dir\)";
        QTest::newRow("win empty") << win << ""
                                   << "";
        QTest::newRow("posix join") << posix << "/home//a.jpg"
                                    << "/home/a.jpg";
        QTest::newRow("posix root join") << posix << "//a.jpg"
                                         << "/a.jpg";
        QTest::newRow("posix leading run") << posix << "////home/a"
                                           << "/home/a";
        QTest::newRow("posix three inside become two") << posix << "/a///b"
                                                       << "/a//b";
        QTest::newRow("posix only separators") << posix << "///"
                                               << "/";
        QTest::newRow("posix root") << posix << "/"
                                    << "/";
        QTest::newRow("posix relative") << posix << "a//b"
                                        << "a/b";
        QTest::newRow("posix backslashes untouched") << posix << R"(/a\\b)"
                                                     << R"(/a\\b)";
        QTest::newRow("posix empty") << posix << ""
                                     << "";
        QTest::newRow("posix non-latin") << posix << "/Фото//写真.jpg"
                                         << "/Фото/写真.jpg";
    }
    void collapse()
    {
        QFETCH(PathStyle, style);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(CollapseBackslashes(path, style), expected);
    }

    // The split falls after the last separator of the style, and the folder keeps that separator,
    // so in every row the folder followed by the name gives back the path. With no separator, the
    // folder is empty and the whole path is the name.
    void splitting_data()
    {
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("win full") << win << R"(C:\Photos\a.jpg)"
                                  << R"(C:\Photos\)"
                                  << "a.jpg";
        QTest::newRow("win bare name") << win << "a.jpg"
                                       << ""
                                       << "a.jpg";
        QTest::newRow("win ends in separator") << win << R"(C:\Photos\)"
                                               << R"(C:\Photos\)"
                                               << "";
        // In Windows style a slash is no separator, so the whole path is taken as the name.
        QTest::newRow("win slash is no separator") << win << "C:/x/a.jpg"
                                                   << ""
                                                   << "C:/x/a.jpg";
        QTest::newRow("posix full") << posix << "/home/u/a.jpg"
                                    << "/home/u/"
                                    << "a.jpg";
        QTest::newRow("posix bare name") << posix << "a.jpg"
                                         << ""
                                         << "a.jpg";
        QTest::newRow("posix root file") << posix << "/a.jpg"
                                         << "/"
                                         << "a.jpg";
        QTest::newRow("posix ends in separator") << posix << "/home/"
                                                 << "/home/"
                                                 << "";
        // In POSIX style a backslash and a colon are ordinary name characters.
        QTest::newRow("posix backslash is a name") << posix << R"(/home/C:\a.jpg)"
                                                   << "/home/"
                                                   << R"(C:\a.jpg)";
        QTest::newRow("empty") << posix << ""
                               << ""
                               << "";
    }
    void splitting()
    {
        QFETCH(PathStyle, style);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(FolderOf(path, style), folder);
        QCOMPARE(FileNameOf(path, style), name);
    }

    // The text after the last dot goes with the dot, unless that dot is the first character, so
    // ".jpg" stays whole. A trailing dot goes on its own, and a dot at index 1 is enough: "a.b"
    // gives "a".
    void stripExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two dots") << "holiday.final.jpg"
                                  << "holiday.final";
        QTest::newRow("one dot") << "a.jpg"
                                 << "a";
        QTest::newRow("leading dot only") << ".jpg"
                                          << ".jpg";
        QTest::newRow("no dot") << "photo"
                                << "photo";
        QTest::newRow("trailing dot") << "photo."
                                      << "photo";
        QTest::newRow("dot at position two") << "a.b"
                                             << "a";
        QTest::newRow("empty") << ""
                               << "";
    }
    void stripExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(StripExtension(name), expected);
    }

    // Links are followed: a link to a folder is a folder and a link to a file is a file. A
    // dangling link is neither. The FIFO and /dev/null show that only regular files count as
    // existing files.
    void fileTests()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        fixtures::writeFile(root + "/a file.jpg", "x");
        QDir().mkpath(root + "/folder");
        QVERIFY(QFile::link(root + "/a file.jpg", root + "/link-to-file"));
        QVERIFY(QFile::link(root + "/folder", root + "/link-to-folder"));
        QVERIFY(QFile::link(root + "/gone", root + "/dangling"));
        // mkfifo returns 0 on success; a failure here would leave the pipe checks below testing
        // nothing.
        QCOMPARE(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);

        QVERIFY(!IsFolder(root + "/missing"));
        QVERIFY(!IsFolder(root + "/a file.jpg"));
        // A trailing separator on a folder is accepted.
        QVERIFY(IsFolder(root + "/folder/"));
        QVERIFY(IsFolder(root + "/folder"));
        QVERIFY(IsFolder(root + "/link-to-folder"));
        QVERIFY(!IsFolder(root + "/dangling"));
        QVERIFY(!IsFolder(QString()));

        QVERIFY(IsExistingFile(root + "/a file.jpg"));
        QVERIFY(IsExistingFile(root + "/link-to-file"));
        QVERIFY(!IsExistingFile(root + "/folder"));
        QVERIFY(!IsExistingFile(root + "/missing"));
        QVERIFY(!IsExistingFile(root + "/dangling"));
        QVERIFY(!IsExistingFile(root + "/a file.jpg/")); // a file is no folder
        // A pipe with no writer would block an open for reading; it is no file to list.
        QVERIFY(!IsExistingFile(root + "/pipe"));
        // A character device is no regular file.
        QVERIFY(!IsExistingFile("/dev/null"));
        // An empty path is neither a folder nor a file.
        QVERIFY(!IsExistingFile(QString()));

        // A name that is not UTF-8 is tested under its own bytes, not those of U+FFFD.
        const QString latin1 = root + "/" + pathFromBytes("caf\xE9");
        fixtures::writeFile(latin1 + "/x.jpg", "x");
        QVERIFY(IsFolder(latin1));
        QVERIFY(IsExistingFile(latin1 + "/x.jpg"));
        // Spelled with U+FFFD in place of the byte, the name is another path, and that path does
        // not exist.
        QVERIFY(!IsFolder(root + "/caf\uFFFD"));
    }

    // Bytes to text and back: every byte string comes back as it was, and two byte strings
    // never give one text.
    void pathBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // the decoded text, escapes written as \uDCxx
        QTest::addColumn<QString>("shown");
        const QString fffd = QStringLiteral("\uFFFD");
        // Builds a one-unit string for an escape. A byte that is not part of valid UTF-8 becomes
        // 0xDC00 plus the byte in the text: byte 0x80 becomes U+DC80.
        const auto e = [](char16_t escape) { return QString(QChar(escape)); };
        QTest::newRow("ascii") << QByteArray("/a/b c.jpg") << "/a/b c.jpg"
                               << "/a/b c.jpg";
        QTest::newRow("utf-8 of 2, 3 and 4 bytes")
            << QByteArray("\xC3\xA9\xE5\x86\x99\xF0\x9F\x98\x80")
            << QStringLiteral("\u00E9\u5199\U0001F600") << QStringLiteral("\u00E9\u5199\U0001F600");
        // Real U+FFFD bytes decode to U+FFFD and not to escapes, so in the text they stay apart
        // from an escaped byte, though both are shown the same.
        QTest::newRow("U+FFFD itself") << QByteArray("x\xEF\xBF\xBD.jpg") << "x" + fffd + ".jpg"
                                       << "x" + fffd + ".jpg";
        QTest::newRow("latin-1") << QByteArray("caf\xE9.jpg")
                                 << (QStringLiteral("caf") + e(0xDCE9) + QStringLiteral(".jpg"))
                                 << "caf" + fffd + ".jpg";
        QTest::newRow("lone 0xFF")
            << QByteArray("x\xFF.jpg") << (QStringLiteral("x") + e(0xDCFF) + QStringLiteral(".jpg"))
            << "x" + fffd + ".jpg";
        QTest::newRow("lone continuation") << QByteArray("\x80") << (e(0xDC80)) << fffd;
        // An incomplete sequence is escaped byte by byte, one escape for each byte rather than one
        // for the whole sequence.
        QTest::newRow("cut short at the end")
            << QByteArray("a\xE2\x82") << (QStringLiteral("a") + e(0xDCE2) + e(0xDC82))
            << "a" + fffd + fffd;
        QTest::newRow("cut short before ascii")
            << QByteArray("\xF0\x9F.") << (e(0xDCF0) + e(0xDC9F) + QStringLiteral("."))
            << fffd + fffd + ".";
        // An overlong form is not decoded to the character it spells; each of its bytes is
        // escaped.
        QTest::newRow("overlong slash")
            << QByteArray("\xC0\xAF") << (e(0xDCC0) + e(0xDCAF)) << fffd + fffd;
        // Sequences for surrogates and for code points past U+10FFFF are not scalar values, so
        // each of their bytes is escaped too.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << (e(0xDCED) + e(0xDCA0) + e(0xDC80))
            << fffd + fffd + fffd;
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80") << (e(0xDCF4) + e(0xDC90) + e(0xDC80) + e(0xDC80))
            << fffd + fffd + fffd + fffd;
        // A character whose low surrogate lies in the escapes' range stays one character.
        QTest::newRow("U+10080 beside an escape")
            << QByteArray("\xF0\x90\x82\x80\x80") << (QStringLiteral("\U00010080") + e(0xDC80))
            << QStringLiteral("\U00010080\uFFFD");
    }
    // Three checks on each row: bytes to text, the text back to the very same bytes, and the
    // readable form, which shows every escape as U+FFFD.
    void pathBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(pathFromBytes(bytes), text);
        QCOMPARE(pathToBytes(text), bytes);
        QCOMPARE(readablePath(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "tst_pathhelpers.moc"

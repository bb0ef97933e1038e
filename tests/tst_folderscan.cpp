#include "filelist/addfolder.h"
#include "filelist/filelistmodel.h"
#include "filelist/folderscan.h"
#include "filelist/wildcard.h"
#include "platform/pathbytes.h"
#include "support/fakeplatform.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The folder of a listed path, relative to root, and its depth below root.
QString folderOf(const QString& path, const QString& root)
{
    const QString relative = path.mid(root.size() + 1);
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

int depthOf(const QString& folder)
{
    return folder.isEmpty() ? 0 : int(folder.count(QLatin1Char('/'))) + 1;
}

QString parentOf(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : folder.left(slash);
}

// Checks that the listed files come level by level: each folder's files stand together, no
// folder comes before a shallower one, and deeper folders follow the order of their parents.
void verifyLevelOrder(const QStringList& listed, const QString& root)
{
    QStringList folders;
    for (const QString& path : listed) {
        const QString folder = folderOf(path, root);
        if (folders.isEmpty() || folders.last() != folder) {
            QVERIFY2(!folders.contains(folder), qPrintable("files of " + folder + " split"));
            folders.append(folder);
        }
    }
    for (qsizetype i = 1; i < folders.size(); ++i) {
        QVERIFY2(depthOf(folders.at(i - 1)) <= depthOf(folders.at(i)),
            qPrintable(folders.at(i - 1) + " before " + folders.at(i)));
        if (depthOf(folders.at(i - 1)) == depthOf(folders.at(i)) && depthOf(folders.at(i)) > 1)
            QVERIFY(folders.indexOf(parentOf(folders.at(i - 1)))
                <= folders.indexOf(parentOf(folders.at(i))));
    }
}

QStringList relative(const QStringList& paths, const QString& root)
{
    QStringList result;
    for (const QString& path : paths)
        result.append(path.mid(root.size() + 1));
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A small tree with every kind of entry the scan tells apart.
void buildTree(const QString& root)
{
    for (const char* file : { "a.jpg", "B.JPG", "notes.txt", "~lock.jpg", ".hidden.jpg",
             "sub1/c.jpg", "sub1/deep/e.jpg", "sub1/deep/deeper/h.jpg", "sub2/d.jpeg", "sub2/f.jpg",
             "sub2/~g.jpg", ".git/g.jpg", ".git/inner/i.jpg", "zz/j.jpg", "zz/yy/k.jpg" })
        fixtures::writeFile(root + "/" + file, "x");
    // A hidden name that is a link: hidden, archive and reparse point, so it is listed.
    QFile::link(root + "/a.jpg", root + "/.hidlink.jpg");
    QDir().mkpath(root + "/empty");
}
}

class TestFolderScan : public QObject {
    Q_OBJECT
private slots:
    void wildcard_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("extension") << "*.jpg"
                                   << "a.jpg" << true;
        QTest::newRow("upper-case name") << "*.jpg"
                                         << "A.JPG" << true;
        QTest::newRow("upper-case pattern") << "*.JPG"
                                            << "a.jpg" << true;
        QTest::newRow("longer extension") << "*.jpg"
                                          << "a.jpeg" << false;
        QTest::newRow("extension inside") << "*.jpg"
                                          << "a.jpg.txt" << false;
        QTest::newRow("all, no dot") << "*.*"
                                     << "README" << true;
        QTest::newRow("all, dot-file") << "*.*"
                                       << ".bashrc" << true;
        QTest::newRow("all, two dots") << "*.*"
                                       << "a.b.c" << true;
        QTest::newRow("typed leading dot") << "*..jpg"
                                           << "a.jpg" << false;
        QTest::newRow("question mark") << "*.j?g"
                                       << "a.jpg" << true;
        QTest::newRow("question mark needs one") << "*.j?g"
                                                 << "a.jg" << false;
        QTest::newRow("star inside") << "*.jp*"
                                     << "a.jpeg" << true;
        QTest::newRow("brackets are letters") << "*.[ab]"
                                              << "x.[ab]" << true;
        QTest::newRow("brackets are no class") << "*.[ab]"
                                               << "x.a" << false;
        QTest::newRow("regex signs are letters") << "*.(x)+"
                                                 << "a.(x)+" << true;
        QTest::newRow("line break in name") << "*.txt"
                                            << "line\nbreak.txt" << true;
        QTest::newRow("non-latin case") << "*.фото"
                                        << "снимок.ФОТО" << true;
        QTest::newRow("prefix and trailing .*") << "a*.*"
                                                << "abc" << true;
        QTest::newRow("prefix mismatch") << "a*.*"
                                         << "bc.d" << false;
        QTest::newRow("no dot pattern") << "*.txt"
                                        << "txt" << false;
        // A byte that is not UTF-8 is one character of the name.
        QTest::newRow("name not UTF-8") << "*.jpg" << pathFromBytes("caf\xE9.jpg") << true;
        QTest::newRow("? for a byte not UTF-8") << "x?.jpg" << pathFromBytes("x\xFF.jpg") << true;
    }
    void wildcard()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(WildcardPattern(pattern).matches(name), matches);
    }

    void hasUnsafeChars_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << "Photos 2021" << false;
        QTest::newRow("quotes and dash") << "-a 'b' \"c\"" << false;
        QTest::newRow("non-latin") << "Фото 写真" << false;
        QTest::newRow("emoji") << QString::fromUtf8("pics \xF0\x9F\x98\x80") << false;
        QTest::newRow("no-break space 160") << QString(QChar(160)) << false;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("line break") << "a\nb" << true;
        QTest::newRow("code 31") << QString(QChar(31)) << true;
        QTest::newRow("delete 127") << QString(QChar(127)) << true;
        QTest::newRow("code 159") << QString(QChar(159)) << true;
        QTest::newRow("question mark") << "why?" << true;
    }
    void hasUnsafeChars()
    {
        QFETCH(QString, name);
        QFETCH(bool, unsafe);
        QCOMPARE(HasUnsafeChars(name), unsafe);
    }

    void subfoldersLevelByLevel()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        buildTree(root);
        FakeMessages messages;
        EnteredFolders entered;
        QStringList folders { root + "/" };
        GetSubDirectories2016(folders, true, entered, messages);

        QCOMPARE(folders.first(), root + "/");
        const QStringList found = relative(folders.mid(1), root);
        QCOMPARE(sorted(found),
            QStringList({ "empty/", "sub1/", "sub1/deep/", "sub1/deep/deeper/", "sub2/", "zz/",
                "zz/yy/" }));
        // Levels in order; second-level folders in the order of their parents.
        QStringList levelOne, levelTwo;
        for (const QString& folder : found)
            (folder.count('/') == 1 ? levelOne : levelTwo).append(folder);
        QCOMPARE(found.mid(0, levelOne.size()), levelOne);
        QCOMPARE(found.last(), QString("sub1/deep/deeper/"));
        QCOMPARE(levelTwo.size(), 3);
        QCOMPARE(levelTwo.indexOf("sub1/deep/") < levelTwo.indexOf("zz/yy/"),
            levelOne.indexOf("sub1/") < levelOne.indexOf("zz/"));
        QVERIFY(messages.shown.isEmpty());

        // Without recurse, only the first level.
        EnteredFolders again;
        QStringList shallow { root + "/" };
        GetSubDirectories2016(shallow, false, again, messages);
        QCOMPARE(sorted(relative(shallow.mid(1), root)),
            QStringList({ "empty/", "sub1/", "sub2/", "zz/" }));
    }

    void filesOfTree_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        const QStringList jpg { "a.jpg", "B.JPG", ".hidlink.jpg", "sub1/c.jpg", "sub1/deep/e.jpg",
            "sub1/deep/deeper/h.jpg", "sub2/f.jpg", "zz/j.jpg", "zz/yy/k.jpg" };
        QTest::newRow("jpg") << "*.jpg" << jpg;
        QTest::newRow("JPG finds the same") << "*.JPG" << jpg;
        QTest::newRow("every file") << "*.*"
                                    << (QStringList(jpg) << "notes.txt"
                                                         << "sub2/d.jpeg");
        QTest::newRow("typed leading dot finds nothing") << "*..jpg" << QStringList();
    }
    void filesOfTree()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path();
        buildTree(root);
        FakeMessages messages;
        FileListModel list;
        AddFolderFiles(root, pattern, list, messages);
        // "~" names, the plain hidden file and the hidden folder's files are left out.
        QCOMPARE(sorted(relative(list.entries(), root)), sorted(expected));
        verifyLevelOrder(list.entries(), root);
        QVERIFY(messages.shown.isEmpty());
    }

    void sameFolderTwiceListsTwice()
    {
        QTemporaryDir dir;
        fixtures::writeFile(dir.path() + "/a.jpg", "x");
        FakeMessages messages;
        FileListModel list;
        AddFolderFiles(dir.path(), "*.jpg", list, messages);
        AddFolderFiles(dir.path(), "*.jpg", list, messages);
        QCOMPARE(list.entries(), QStringList({ dir.path() + "/a.jpg", dir.path() + "/a.jpg" }));
    }

    void linkLoopsEnd()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        fixtures::writeFile(root + "/top.jpg", "x");
        fixtures::writeFile(root + "/one/a.jpg", "x");
        fixtures::writeFile(root + "/two/b.jpg", "x");
        QVERIFY(QFile::link(root, root + "/one/back-to-top")); // a loop
        QVERIFY(QFile::link(root + "/one", root + "/two/one-again")); // a second way in
        QVERIFY(QFile::link(root + "/two", root + "/one/two-again"));
        QVERIFY(QFile::link(root + "/one/loop-self", root + "/one/loop-self")); // dangling
        FakeMessages messages;
        FileListModel list;
        AddFolderFiles(root, "*.*", list, messages);
        const QStringList listed = list.entries();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.first(), root + "/top.jpg");
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), 3);
        QVERIFY(messages.shown.isEmpty());
    }

    void folderThatVanishesIsDropped()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        fixtures::writeFile(root + "/a.jpg", "x");
        fixtures::writeFile(root + "/keep/b.jpg", "x");
        fixtures::writeFile(root + "/gone/c.jpg", "x");
        // The window's events run between folders: something else removes one meanwhile.
        QTimer::singleShot(0, [&] { QDir(root + "/gone").removeRecursively(); });
        FakeMessages messages;
        EnteredFolders entered;
        QStringList folders { root + "/" };
        GetSubDirectories2016(folders, true, entered, messages);
        QCOMPARE(folders, QStringList({ root + "/", root + "/keep/" }));
        QVERIFY(messages.shown.isEmpty());
    }

    void unreadableFolderIsDropped()
    {
        if (::geteuid() == 0) {
            // Permissions do not stop root: run this case again as an unprivileged user.
            const QString setpriv = QStandardPaths::findExecutable("setpriv");
            if (setpriv.isEmpty())
                QSKIP("running as root and setpriv is missing: an unreadable folder cannot be "
                      "made");
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(setpriv,
                { "--reuid=65534", "--regid=65534", "--clear-groups",
                    QCoreApplication::applicationFilePath(), "unreadableFolderIsDropped" });
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            if (child.exitCode() != 0 && output.contains("cannot execute"))
                QSKIP("the test program cannot be run as an unprivileged user here");
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                output.constData());
            QVERIFY2(output.contains("PASS   : TestFolderScan::unreadableFolderIsDropped()"),
                output.constData());
            return;
        }
        QTemporaryDir dir;
        const QString root = dir.path();
        fixtures::writeFile(root + "/a.jpg", "x");
        fixtures::writeFile(root + "/locked/b.jpg", "x");
        fixtures::writeFile(root + "/locked/inner/c.jpg", "x");
        fixtures::writeFile(root + "/open/d.jpg", "x");
        QVERIFY(QFile::setPermissions(root + "/locked", QFileDevice::Permissions()));
        FakeMessages messages;
        EnteredFolders entered;
        QStringList folders { root + "/" };
        GetSubDirectories2016(folders, true, entered, messages);
        QCOMPARE(folders, QStringList({ root + "/", root + "/open/" }));
        FileListModel list;
        AddFolderFiles(root, "*.jpg", list, messages);
        QFile::setPermissions(root + "/locked",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(list.entries(), QStringList({ root + "/a.jpg", root + "/open/d.jpg" }));
        QVERIFY(messages.shown.isEmpty());

        // A chosen folder that cannot be listed at all gives nothing and no message.
        QVERIFY(QFile::setPermissions(root + "/locked", QFileDevice::Permissions()));
        FileListModel none;
        AddFolderFiles(root + "/locked", "*.*", none, messages);
        QFile::setPermissions(root + "/locked",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(none.count(), 0);
        QVERIFY(messages.shown.isEmpty());
    }

    void moreThanHundredFiles()
    {
        QTemporaryDir dir;
        QStringList expected;
        for (int i = 0; i < 237; ++i) {
            const QString name = QString("p%1.jpg").arg(i, 3, 10, QChar('0'));
            fixtures::writeFile(dir.path() + "/" + name, "x");
            expected << name;
        }
        fixtures::writeFile(dir.path() + "/other.txt", "x");
        QCOMPARE(sorted(ListFolderFiles(dir.path(), "*.jpg")), expected);
        QCOMPARE(ListFolderFiles(dir.path() + "/", "*.*").size(), 238);
        QCOMPARE(ListFolderFiles(dir.path() + "/missing", "*.*"), QStringList());
    }

    void awkwardNames()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString odd = "-dash 'single' \"double\" Фото 写真";
        fixtures::writeFile(root + "/" + odd + "/line\nbreak.jpg", "x");
        fixtures::writeFile(root + "/" + odd + "/-x y.jpg", "x");
        // A folder whose name holds a control character is not entered.
        fixtures::writeFile(root + "/bad\nfolder/z.jpg", "x");
        FakeMessages messages;
        FileListModel list;
        AddFolderFiles(root, "*.jpg", list, messages);
        QCOMPARE(sorted(relative(list.entries(), root)),
            QStringList({ odd + "/-x y.jpg", odd + "/line\nbreak.jpg" }));
    }

    // Names that are not UTF-8, beside the names Qt would make of them: each is listed once,
    // under its own bytes, in folders of such names too.
    void namesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QList<QByteArray> names { "caf\xE9.jpg", "caf\xEF\xBF\xBD.jpg", "x\xFF.jpg",
            "x\xEF\xBF\xBD.jpg", "d\xE9/y\xC0.jpg", "d\xEF\xBF\xBD/y\xEF\xBF\xBD.jpg" };
        QList<QByteArray> expected;
        for (const QByteArray& name : names) {
            fixtures::writeFile(root + "/" + pathFromBytes(name), "x");
            expected.append(pathToBytes(root) + "/" + name);
        }
        FakeMessages messages;
        FileListModel list;
        AddFolderFiles(root, "*.jpg", list, messages);
        QList<QByteArray> listed;
        for (const QString& entry : list.entries())
            listed.append(pathToBytes(entry));
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);
        QVERIFY(messages.shown.isEmpty());
    }

    // The folder the results go to is left out, found by what it is, not by its name; when it
    // is the scanned folder, the earlier results in it are.
    void resultsFolderIsLeftOut_data()
    {
        QTest::addColumn<QString>("results"); // below the temporary folder; empty: in place
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<QStringList>("expected"); // below in/
        const QStringList all { "a.jpg", "a_Reduced.jpg", "small/a_Reduced.jpg",
            "small/deeper/b.jpg", "sub/c.jpg", "sub/c_Reduced.jpg", "other/small/d.jpg" };
        const QStringList withoutSmall { "a.jpg", "a_Reduced.jpg", "sub/c.jpg", "sub/c_Reduced.jpg",
            "other/small/d.jpg" };
        QTest::newRow("in place") << QString() << false << all;
        QTest::newRow("a subfolder") << "in/small" << false << withoutSmall;
        QTest::newRow("a subfolder, mirrored") << "in/small/" << true << withoutSmall;
        QTest::newRow("a subfolder through a link") << "link-to-small" << false << withoutSmall;
        QTest::newRow("a subfolder spelled with // and ..")
            << "in//sub/../small" << false << withoutSmall;
        QTest::newRow("a folder elsewhere") << "out" << false << all;
        QTest::newRow("a folder not made yet") << "in/new" << false << all;
        QTest::newRow("the scanned folder")
            << "in" << false
            << QStringList { "a.jpg", "small/a_Reduced.jpg", "small/deeper/b.jpg", "sub/c.jpg",
                   "sub/c_Reduced.jpg", "other/small/d.jpg" };
        QTest::newRow("the scanned folder, mirrored")
            << "in" << true
            << QStringList { "a.jpg", "small/deeper/b.jpg", "sub/c.jpg", "other/small/d.jpg" };
    }
    void resultsFolderIsLeftOut()
    {
        QFETCH(QString, results);
        QFETCH(bool, mirrored);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char* file : { "a.jpg", "a_Reduced.jpg", "small/a_Reduced.jpg",
                 "small/deeper/b.jpg", "sub/c.jpg", "sub/c_Reduced.jpg", "other/small/d.jpg" })
            fixtures::writeFile(root + "/in/" + file, "x");
        QVERIFY(QDir().mkpath(root + "/out"));
        QVERIFY(QFile::link(root + "/in/small", root + "/link-to-small"));
        FakeMessages messages;
        FileListModel list;
        const ResultsFolder folder { results.isEmpty() ? QString() : root + "/" + results,
            "_Reduced.jpg", mirrored };
        AddFolderFiles(root + "/in", "*.jpg", list, messages, folder);
        QCOMPARE(sorted(relative(list.entries(), root + "/in")), sorted(expected));
        QVERIFY(messages.shown.isEmpty());
    }

    // A link found by a scan is followed when the person scanning made it, or when whoever made
    // it owns what it leads to; otherwise it is left out and reported, unless the scan would
    // not have taken it anyway.
    void linksOfOtherUsers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder"); // the link leads to a folder holding x.jpg
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<uint>("targetOwner");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("reported");
        const uint me = ::geteuid(), other = 65534, third = 65533;
        for (const bool folder : { false, true }) {
            const QString name = folder ? "l" : "l.jpg";
            const char* kind = folder ? "folder" : "file";
            QTest::addRow("own link to another's %s", kind)
                << name << folder << me << other << true << false;
            QTest::addRow("another's link to their own %s", kind)
                << name << folder << other << other << true << false;
            QTest::addRow("another's link to my %s", kind)
                << name << folder << other << me << false << true;
            QTest::addRow("another's link to a third's %s", kind)
                << name << folder << other << third << false << true;
        }
        QTest::newRow("another's link to my file, not matching")
            << "l.txt" << false << 65534u << me << false << false;
        QTest::newRow("another's hidden link to my folder")
            << ".l" << true << 65534u << me << false << false;
        QTest::newRow("another's link to my file, name with ~")
            << "~l.jpg" << false << 65534u << me << false << false;
    }
    void linksOfOtherUsers()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(uint, linkOwner);
        QFETCH(uint, targetOwner);
        QFETCH(bool, followed);
        QFETCH(bool, reported);
        if (::geteuid() != 0)
            QSKIP("files and links of other users can be made only as root");
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString target = root + (folder ? "/private/album" : "/private/precious.jpg");
        fixtures::writeFile(root + "/private/album/x.jpg", "x");
        fixtures::writeFile(root + "/private/precious.jpg", "x");
        QCOMPARE(::chown(QFile::encodeName(target).constData(), targetOwner, targetOwner), 0);
        const QString link = root + "/shared/" + name;
        QVERIFY(QDir().mkpath(root + "/shared"));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner), 0);

        FakeMessages messages;
        FileListModel list;
        const LinksNotFollowed notFollowed
            = AddFolderFiles(root + "/shared", "*.jpg", list, messages);
        const QString listed = folder ? link + "/x.jpg" : link;
        QCOMPARE(list.entries(), followed ? QStringList { listed } : QStringList());
        const QStringList links = reported ? QStringList { link } : QStringList();
        QCOMPARE(folder ? notFollowed.folders : notFollowed.files, links);
        QCOMPARE(folder ? notFollowed.files : notFollowed.folders, QStringList());
        QVERIFY(messages.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFolderScan)
#include "tst_folderscan.moc"

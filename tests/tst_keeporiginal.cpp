// What an original replaced in place keeps besides its content (owner, group, mode, extended
// attributes, ACL), and the originals left as they are because they could not keep it: one with
// other hard links, and another user's file when this user cannot give the new one away.
#include "run/reductionrun.h"
#include "support/childrun.h"
#include "support/fakerunhost.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/outcomes.h"
#include "support/runcasetest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using hostile::photo;
using outcomes::isReductionOf;

namespace {
constexpr uid_t nobody = 65534;

bool isRoot()
{
    return ::geteuid() == 0;
}

struct stat statOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

QByteArray attributeOf(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::lgetxattr(
        QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return size < 0 ? QByteArray() : value.left(size);
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(),
               size_t(value.size()), 0)
        == 0;
}

// "user::rw-, user:nobody:r--, group::r--, mask::r--, other::---" as the kernel stores an
// access ACL: a version, then tag, permissions and id of each entry, little-endian.
QByteArray accessAcl()
{
    struct Entry {
        quint16 tag, permissions;
        quint32 id;
    };
    constexpr quint32 none = 0xFFFFFFFF;
    const Entry entries[] = { { 0x01, 6, none }, { 0x02, 4, nobody }, { 0x04, 4, none },
        { 0x10, 4, none }, { 0x20, 0, none } };
    QByteArray acl(4, '\0');
    qToLittleEndian<quint32>(2, acl.data());
    for (const Entry& entry : entries) {
        char bytes[8];
        qToLittleEndian<quint16>(entry.tag, bytes);
        qToLittleEndian<quint16>(entry.permissions, bytes + 2);
        qToLittleEndian<quint32>(entry.id, bytes + 4);
        acl.append(bytes, 8);
    }
    return acl;
}
}

class TestKeepOriginal : public RunCaseTest {
    Q_OBJECT

private slots:
    // A private 0640 picture with a note and an ACL that lets one more user read it: after the
    // run it is the reduced picture with the same owner, group, mode, note and ACL, also when
    // root reduces another user's picture.
    void replacedOriginalKeepsOwnerAndAttributes_data()
    {
        QTest::addColumn<bool>("anotherUsers");
        QTest::newRow("this user's file") << false;
        QTest::newRow("another user's file, reduced by root") << true;
    }
    void replacedOriginalKeepsOwnerAndAttributes()
    {
        QFETCH(bool, anotherUsers);
        if (anotherUsers && !isRoot())
            QSKIP("not root: only root can reduce another user's file in place");
        const QString original = m_case + "/in/photo.jpg";
        const QByteArray source = photo(64, 48, true);
        fixtures::writeFile(original, source);
        QCOMPARE(::chmod(QFile::encodeName(original).constData(), 0640), 0);
        if (!setAttribute(original, "user.velmora.note", "kept"))
            QSKIP(qPrintable("this file system takes no extended attributes: "
                + QString::fromLocal8Bit(std::strerror(errno))));
        if (!setAttribute(original, "system.posix_acl_access", accessAcl()))
            QSKIP(qPrintable(
                "this file system takes no ACLs: " + QString::fromLocal8Bit(std::strerror(errno))));
        if (anotherUsers)
            QCOMPARE(::chown(QFile::encodeName(original).constData(), nobody, nobody), 0);
        const struct stat before = statOf(original);

        QCOMPARE(texts(reduceEntries({ original }, true, QString())), QStringList { "Done." });
        QVERIFY(isReductionOf(fixtures::readFile(original), source));
        const struct stat after = statOf(original);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode & 07777, 0640u);
        QCOMPARE(attributeOf(original, "user.velmora.note"), QByteArray("kept"));
        QCOMPARE(attributeOf(original, "system.posix_acl_access"), accessAcl());
    }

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

        const auto shown = reduceEntries({ in + "photo.jpg", in + "single.jpg" }, true, QString());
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

    // An ordinary user in a folder others may write reduces in place root's pictures, a
    // read-only one among them: it cannot make root the new files' owner, so they are left as
    // they are; its own picture is reduced.
    void anotherUsersOriginalIsNotTakenOver()
    {
        if (!isRoot())
            QSKIP("not root: this needs a second user (runs as root, with uid 65534)");
        QTemporaryDir shared(QStringLiteral("/tmp/velmora-user-XXXXXX")); // reachable by nobody
        QVERIFY(shared.isValid());
        const QString root = shared.path(), in = root + "/in/";
        auto owned = [&](const QString& path, mode_t mode, uid_t owner) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
        for (const char* folder : { "/tmp", "/tmp.state", "/in" })
            QVERIFY(QDir().mkpath(root + folder));
        owned(root, 0755, 0);
        owned(root + "/tmp", 0777, 0);
        owned(root + "/tmp.state", 0777, 0);
        owned(root + "/in", 0777, 0); // anyone may make and remove files here
        const QByteArray picture = photo(64, 48, true);
        for (const char* name : { "root's.jpg", "root's read-only.jpg", "own.jpg" })
            fixtures::writeFile(in + name, picture);
        owned(in + "root's.jpg", 0644, 0);
        owned(in + "root's read-only.jpg", 0444, 0);
        owned(in + "own.jpg", 0644, nobody);

        const QStringList entries { in + "root's.jpg", in + "root's read-only.jpg",
            in + "own.jpg" };
        childrun::writeList(root + "/list", entries);
        QCOMPARE(::chmod(QFile::encodeName(root + "/list").constData(), 0644), 0);
        const QStringList shown = childrun::run(
            { "run", "--in-place", root + "/list" }, root + "/tmp", childrun::asUser(nobody));

        QCOMPARE(shown.size(), 3);
        const QString notKept = StartReducing::leftAsItIsMessage(FileOutcome::Kind::OwnerNotKept);
        QVERIFY2(shown[0].startsWith(notKept), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(notKept), qPrintable(shown[1]));
        QCOMPARE(shown[2], QStringLiteral("Done."));
        for (const char* name : { "root's.jpg", "root's read-only.jpg" }) {
            QCOMPARE(fixtures::readFile(in + name), picture);
            QCOMPARE(statOf(in + name).st_uid, uid_t(0));
        }
        QCOMPARE(statOf(in + "root's read-only.jpg").st_mode & 07777, 0444u);
        QVERIFY(isReductionOf(fixtures::readFile(in + "own.jpg"), picture));
        QCOMPARE(statOf(in + "own.jpg").st_uid, nobody);
        QCOMPARE(outcomes::temporariesIn(root), QStringList());
        QCOMPARE(outcomes::journalsIn(root + "/tmp.state"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKeepOriginal)
#include "tst_keeporiginal.moc"

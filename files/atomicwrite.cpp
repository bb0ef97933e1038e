#include "files/atomicwrite.h"

#include "files/filedescriptor.h"
#include "files/keepowner.h"
#include "files/writeall.h"
#include "files/writejournal.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString temporaryMark = QStringLiteral(".velmora-");
constexpr int randomLetters = 6;
constexpr qsizetype nameMax = 255; // bytes of one name on the file systems Linux uses

// The final name, shortened by whole characters until the temporary name fits the bound, so a
// picture whose name is near the bound can still be replaced in place.
QByteArray temporaryNameFor(const QByteArray& finalName)
{
    QString name = QFile::decodeName(finalName);
    const qsizetype suffixBytes = temporaryMark.size() + randomLetters;
    while (!name.isEmpty() && QFile::encodeName(name).size() + suffixBytes > nameMax)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < randomLetters; ++i)
        random
            += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return QFile::encodeName(name + temporaryMark + random);
}

// Puts the temporary file in place of an entry that must not exist: an entry that appeared
// meanwhile is someone else's and stays.
WriteStatus renameIntoAbsent(int folder, const char* temporary, const char* name)
{
    if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0)
        return WriteStatus::Written;
    if (errno == EEXIST)
        return WriteStatus::Changed;
    if (errno != EINVAL)
        return WriteStatus::Failed;
    // A file system without that flag: a second name is made only where none exists.
    if (::linkat(folder, temporary, folder, name, 0) != 0)
        return errno == EEXIST ? WriteStatus::Changed : WriteStatus::Failed;
    ::unlinkat(folder, temporary, 0);
    return WriteStatus::Written;
}

// The checks before anything is made: what the entry is now, against what the target expects.
// Fills replaced with the file to be replaced, and opens an original: the file read, whose
// attributes the new one gets.
WriteStatus check(const WriteTarget& target, const Destination& destination, struct stat& replaced,
    FileDescriptor& original)
{
    if (!destination.isOpen())
        return target.original ? WriteStatus::Changed : WriteStatus::Failed;
    const EntrySnapshot now = destination.snapshot();
    if (now.entry.kind == EntryState::Kind::Other || now.entry.kind == EntryState::Kind::Unknown)
        return WriteStatus::Failed; // a link, a folder, a FIFO: never written through or over
    if (now != target.expected)
        return WriteStatus::Changed;
    if (now.entry.kind == EntryState::Kind::Absent)
        return target.original ? WriteStatus::Changed : WriteStatus::Written;
    const int folder = destination.folder();
    const char* name = destination.name().constData();
    if (!target.original) {
        // An earlier result this user may not write is left alone.
        if (::faccessat(folder, name, W_OK, 0) != 0
            || ::fstatat(folder, name, &replaced, AT_SYMLINK_NOFOLLOW) != 0)
            return WriteStatus::Failed;
        return WriteStatus::Written;
    }
    original = FileDescriptor(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!original.isOpen() || ::fstat(original.get(), &replaced) != 0)
        return WriteStatus::Failed;
    if (!S_ISREG(replaced.st_mode) || identityOf(replaced) != target.expected.entry.identity)
        return WriteStatus::Changed;
    if (replaced.st_nlink > 1)
        return WriteStatus::HardLinks;
    if (::geteuid() != 0 && replaced.st_uid != ::geteuid())
        return WriteStatus::OwnerNotKept;
    return WriteStatus::Written;
}
}

WriteResult writeFileAtomically(
    const WriteTarget& target, const QByteArray& bytes, const WriteJournal* journal)
{
    const Destination destination(target.path,
        target.original ? Destination::LastName::Followed : Destination::LastName::AsIs);
    struct stat replaced { };
    FileDescriptor original;
    WriteResult result;
    result.status = check(target, destination, replaced, original);
    if (result.status != WriteStatus::Written)
        return result;
    const bool replacing = target.expected.entry.kind == EntryState::Kind::RegularFile;
    const int folder = destination.folder();
    const QByteArray& name = destination.name();

    // Private until it has the mode of what it replaces; a new file is made as any new file is.
    QByteArray temporary;
    FileDescriptor file;
    for (int attempt = 0; !file.isOpen() && attempt < 16; ++attempt) {
        temporary = temporaryNameFor(name);
        const QByteArray& folderPath = destination.folderPath();
        if (journal
            && !journal->note(folderPath + (folderPath.endsWith('/') ? "" : "/") + temporary))
            return { WriteStatus::Failed, {} };
        file = FileDescriptor(::openat(folder, temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666));
        if (!file.isOpen() && errno != EEXIST)
            return { WriteStatus::Failed, {} };
    }
    if (!file.isOpen())
        return { WriteStatus::Failed, {} };

    if (target.original) {
        switch (keepOwnerAndAttributes(original.get(), replaced, file.get())) {
        case Kept::All:
            break;
        case Kept::NotOwner:
            result.status = WriteStatus::OwnerNotKept;
            break;
        case Kept::NotAll:
            result.status = WriteStatus::Failed;
            break;
        }
    } else if (replacing && ::fchmod(file.get(), replaced.st_mode & 0777) != 0) {
        result.status = WriteStatus::Failed;
    }
    struct stat written { };
    // On disk before the rename: after a crash the name holds the old content or the new.
    bool done = result.status == WriteStatus::Written && writeAll(file.get(), bytes)
        && ::fsync(file.get()) == 0 && ::fstat(file.get(), &written) == 0;
    done = file.close() && done;
    if (done && destination.snapshot() != target.expected)
        result.status = WriteStatus::Changed; // changed while the bytes were written
    else if (done && replacing)
        done = ::renameat(folder, temporary.constData(), folder, name.constData()) == 0;
    else if (done)
        result.status = renameIntoAbsent(folder, temporary.constData(), name.constData());
    if (!done && result.status == WriteStatus::Written)
        result.status = WriteStatus::Failed;
    if (result.status != WriteStatus::Written) {
        ::unlinkat(folder, temporary.constData(), 0);
        return result;
    }
    result.written = identityOf(written);
    return result;
}

bool isAtomicWriteTemporaryName(const QString& fileName)
{
    // The whole name: a name that merely contains such a tail, or ends in a line break after
    // it, is not one of ours. Any character may come before the tail, a line break too.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(?s).*") + QRegularExpression::escape(temporaryMark)
        + QStringLiteral("[A-Za-z0-9]{%1}").arg(randomLetters)));
    return pattern.match(fileName).hasMatch();
}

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

WriteResult ended(WriteStatus status)
{
    return { status, {}, 0 };
}

WriteResult failed(int error)
{
    return { WriteStatus::Failed, {}, error };
}

// The kernel's answers for a flag or call that the file system does not have.
bool unsupported(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts the temporary file in place of an entry that must not exist: an entry that appeared
// meanwhile is someone else's and stays.
WriteResult renameIntoAbsent(int folder, const char* temporary, const char* name)
{
    if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0)
        return ended(WriteStatus::Written);
    if (errno == EEXIST)
        return ended(WriteStatus::Changed);
    if (!unsupported(errno))
        return failed(errno);
    // A file system without that flag: a second name is made only where none exists.
    if (::linkat(folder, temporary, folder, name, 0) == 0) {
        ::unlinkat(folder, temporary, 0);
        return ended(WriteStatus::Written);
    }
    if (errno == EEXIST)
        return ended(WriteStatus::Changed);
    if (!unsupported(errno) && errno != EPERM) // EPERM: no hard links on this file system
        return failed(errno);
    // Nor hard links: the name is claimed by creating it exclusively, and the file renamed over
    // the claim while the claim is still the entry.
    struct stat claim {
    }, now {};
    {
        FileDescriptor claimed(
            ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!claimed.isOpen())
            return errno == EEXIST ? ended(WriteStatus::Changed) : failed(errno);
        if (::fstat(claimed.get(), &claim) != 0) {
            const int error = errno;
            ::unlinkat(folder, name, 0);
            return failed(error);
        }
    }
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, claim))
        return ended(WriteStatus::Changed); // someone put their own file there: it stays
    if (::renameat(folder, temporary, folder, name) == 0)
        return ended(WriteStatus::Written);
    const int error = errno;
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, claim))
        ::unlinkat(folder, name, 0);
    return failed(error);
}

// The errno for an entry that is not a regular file, which is never written through or over.
int notAFileError(int folder, const char* name)
{
    struct stat info { };
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return S_ISLNK(info.st_mode) ? ELOOP : S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
}

// The checks before anything is made: what the entry is now, against what the target expects.
// Fills replaced with the file to be replaced, and opens an original: the file read, whose
// attributes the new one gets.
WriteResult check(const WriteTarget& target, const Destination& destination, struct stat& replaced,
    FileDescriptor& original)
{
    if (!destination.isOpen())
        return target.original ? ended(WriteStatus::Changed) : failed(errno);
    const EntrySnapshot now = destination.snapshot();
    const int folder = destination.folder();
    const char* name = destination.name().constData();
    if (now.entry.kind == EntryState::Kind::Unknown)
        return failed(errno);
    if (now.entry.kind == EntryState::Kind::Other)
        return failed(notAFileError(folder, name)); // a link, a folder, a FIFO
    if (now != target.expected)
        return ended(WriteStatus::Changed);
    if (now.entry.kind == EntryState::Kind::Absent)
        return ended(target.original ? WriteStatus::Changed : WriteStatus::Written);
    if (!target.original) {
        // An earlier result this user may not write is left alone.
        if (::faccessat(folder, name, W_OK, 0) != 0
            || ::fstatat(folder, name, &replaced, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno);
        return ended(WriteStatus::Written);
    }
    original = FileDescriptor(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!original.isOpen() || ::fstat(original.get(), &replaced) != 0)
        return failed(errno);
    if (!S_ISREG(replaced.st_mode) || identityOf(replaced) != target.expected.entry.identity)
        return ended(WriteStatus::Changed);
    if (replaced.st_nlink > 1)
        return ended(WriteStatus::HardLinks);
    if (::geteuid() != 0 && replaced.st_uid != ::geteuid())
        return ended(WriteStatus::OwnerNotKept);
    return ended(WriteStatus::Written);
}

// The mode an output is created with (the umask applies) or, replacing an earlier one, given.
mode_t outputMode(const WriteTarget& target, bool replacing, const struct stat& replaced)
{
    const mode_t allowed
        = target.sourcePermissions ? mode_t(*target.sourcePermissions | S_IWUSR) : mode_t(0777);
    return (replacing ? replaced.st_mode : mode_t(0666)) & allowed & 0777;
}
}

WriteResult writeFileAtomically(
    const WriteTarget& target, const QByteArray& bytes, const WriteJournal* journal)
{
    const Destination destination(target.path,
        target.original ? Destination::LastName::Followed : Destination::LastName::AsIs,
        target.original ? QString() : target.outputFolder);
    struct stat replaced { };
    FileDescriptor original;
    WriteResult result = check(target, destination, replaced, original);
    if (result.status != WriteStatus::Written)
        return result;
    const bool replacing = target.expected.entry.kind == EntryState::Kind::RegularFile;
    const int folder = destination.folder();
    const QByteArray& name = destination.name();

    // Private until it has the mode of what it replaces; a new output is made with its own.
    QByteArray temporary;
    FileDescriptor file;
    for (int attempt = 0; !file.isOpen() && attempt < 16; ++attempt) {
        temporary = temporaryNameFor(name);
        const QByteArray& folderPath = destination.folderPath();
        if (journal
            && !journal->note(folderPath + (folderPath.endsWith('/') ? "" : "/") + temporary))
            return failed(errno);
        file = FileDescriptor(::openat(folder, temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            replacing || target.original ? 0600 : outputMode(target, false, replaced)));
        if (!file.isOpen() && errno != EEXIST)
            return failed(errno);
    }
    if (!file.isOpen())
        return failed(EEXIST);

    if (target.original) {
        switch (keepOwnerAndAttributes(original.get(), replaced, file.get())) {
        case Kept::All:
            break;
        case Kept::NotOwner:
            result.status = WriteStatus::OwnerNotKept;
            break;
        case Kept::NotAll:
            result = failed(errno);
            break;
        }
    } else if (replacing && ::fchmod(file.get(), outputMode(target, true, replaced)) != 0) {
        result = failed(errno);
    }
    struct stat written { };
    // On disk before the rename: after a crash the name holds the old content or the new. The
    // times asked for are set before the name is taken, so they reach no other file.
    bool done = result.status == WriteStatus::Written && writeAll(file.get(), bytes)
        && (!target.times || ::futimens(file.get(), target.times->data()) == 0)
        && ::fsync(file.get()) == 0 && ::fstat(file.get(), &written) == 0;
    if (!done && result.status == WriteStatus::Written)
        result = failed(errno);
    if (!file.close() && result.status == WriteStatus::Written)
        result = failed(errno);
    if (result.status == WriteStatus::Written && destination.snapshot() != target.expected)
        result.status = WriteStatus::Changed; // changed while the bytes were written
    else if (result.status == WriteStatus::Written && replacing) {
        if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
            result = failed(errno);
    } else if (result.status == WriteStatus::Written)
        result = renameIntoAbsent(folder, temporary.constData(), name.constData());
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

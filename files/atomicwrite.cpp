#include "files/atomicwrite.h"

#include "files/writeall.h"
#include "files/writejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString temporaryMark = QStringLiteral(".velmora-");
constexpr int randomLetters = 6;
constexpr qsizetype nameMax = 255; // bytes of one name on the file systems Linux uses

// A link's target, followed as far as it goes, is what gets replaced (as QSaveFile does).
QString finalPathOf(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// The final name, shortened by whole characters until the temporary name fits the bound, so a
// picture whose name is near the bound can still be replaced in place.
QString temporaryPathFor(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    QString name = info.fileName();
    const qsizetype suffixBytes = temporaryMark.size() + randomLetters;
    while (!name.isEmpty() && QFile::encodeName(name).size() + suffixBytes > nameMax)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < randomLetters; ++i)
        random
            += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return info.dir().filePath(name + temporaryMark + random);
}

}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, const WriteJournal* journal,
    ReadOnlyFile readOnly)
{
    const QString finalPath = finalPathOf(path);
    const QByteArray finalName = QFile::encodeName(finalPath);
    struct stat existing { };
    const bool replacing = ::stat(finalName.constData(), &existing) == 0;
    // Only a regular file is replaced; one the caller may not write only when asked to.
    if (replacing
        && (!S_ISREG(existing.st_mode)
            || (readOnly == ReadOnlyFile::Keep && ::access(finalName.constData(), W_OK) != 0)))
        return false;

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        const QString candidate = temporaryPathFor(finalPath);
        if (journal
            && !journal->note(
                QFile::encodeName(QDir::cleanPath(QFileInfo(candidate).absoluteFilePath()))))
            return false;
        temporary = QFile::encodeName(candidate);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool done = writeAll(fd, bytes);
    if (done && replacing)
        done = ::fchmod(fd, existing.st_mode & 0777) == 0;
    // On disk before the rename: after a crash the name holds the old content or the new.
    done = done && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.constData(), finalName.constData()) == 0;
    if (!done)
        ::unlink(temporary.constData());
    return done;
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

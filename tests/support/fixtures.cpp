/*
 * File helpers for tests that go through raw file-system calls with paths as their own bytes. Also
 * gives the source folder's location and a user id that no running process has.
 */
#include "support/fixtures.h"

#include "platform/pathbytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {
// Paths go to the system as their own bytes, so a test can name a file whose name is not UTF-8.
void writeFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = pathToBytes(path);
    // Starting the search at index 1 skips the leading slash of an absolute path. Each prefix up
    // to a slash is created as a folder, and mkdir's failure on a folder that already exists is
    // ignored.
    for (qsizetype slash = native.indexOf('/', 1); slash > 0;
         slash = native.indexOf('/', slash + 1))
        ::mkdir(native.left(slash).constData(), 0777);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    QFile file;
    // The QFile takes over the descriptor and closes it when it goes out of scope.
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write fixture %s\n", native.constData());
        std::abort();
    }
}

QByteArray readFile(const QString& path)
{
    const int fd = ::open(pathToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    // A file that cannot be opened and an empty file both give empty bytes.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return file.readAll();
}

QString sourceDir()
{
    // The environment variable overrides the folder built in when the program was compiled.
    return qEnvironmentVariable("VELMORA_SOURCE_DIR", QStringLiteral(VELMORA_SOURCE_DIR_DEFAULT));
}

uid_t unusedUserId()
{
    QSet<uid_t> used;
    // Each numeric name under /proc is a process, and its owner counts as a user in use.
    for (const QFileInfo& process : QDir("/proc").entryInfoList(QDir::Dirs)) {
        bool number = false;
        process.fileName().toInt(&number);
        if (number)
            used.insert(process.ownerId());
    }
    uid_t id = 64000;
    // Counts up from 64000 to the first id that no process has.
    while (used.contains(id))
        ++id;
    return id;
}
}

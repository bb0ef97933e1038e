#include "files/writejournal.h"

#include "files/atomicwrite.h"
#include "files/writeall.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {
const QString journalPrefix = QStringLiteral("journal-");

QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QByteArray firstLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine(256).trimmed() : QByteArray();
}

// Names this host. The machine's id outlives a reboot, so what a crash left is still this
// host's after one (the boot's id stands in where there is no machine id); the host name tells
// apart clones of one system image and the containers of one machine.
const QString& hostKey()
{
    static const QString key = [] {
        QByteArray id = firstLine(QStringLiteral("/etc/machine-id"));
        if (id.isEmpty())
            id = firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        return QString::fromLatin1(
            QCryptographicHash::hash(id + '\n' + host, QCryptographicHash::Sha256)
                .toHex()
                .left(16));
    }();
    return key;
}

// The name of this host's journals up to the process id.
QString ownPrefix()
{
    return journalPrefix + hostKey() + QLatin1Char('-');
}

// True while path still names the open file: a start that found the file before it was locked
// may have removed it meanwhile.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat open {
    }, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Makes the folder and those missing above it, private to the user; empty when it is there,
// otherwise why not.
QString makeFolder(const QString& path)
{
    QString existing = path;
    QStringList missing;
    struct stat info { };
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0) {
        if (errno != ENOENT || existing == QLatin1String("/"))
            return systemText(errno);
        missing.prepend(existing);
        existing = QFileInfo(existing).path();
    }
    if (missing.isEmpty())
        return {};
    if (!S_ISDIR(info.st_mode))
        return systemText(ENOTDIR);
    // Run as root in another user's home folder (sudo -E keeps HOME), a folder made there would
    // be root's, and that user's own runs could keep no journal in it afterwards.
    if (::geteuid() == 0 && info.st_uid != 0)
        return QStringLiteral("%1 belongs to another user").arg(existing);
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return systemText(errno);
    }
    return {};
}

// An absolute path without "." or ".." steps or empty ones, whose last name is exactly a
// temporary name of the writer: what note() records, and all a later start acts on.
bool isJournalEntry(const QByteArray& entry)
{
    if (!entry.startsWith('/') || entry.contains('\0'))
        return false;
    const QList<QByteArray> steps = entry.mid(1).split('/');
    for (const QByteArray& step : steps) {
        if (step.isEmpty() || step == "." || step == "..")
            return false;
    }
    return isAtomicWriteTemporaryName(QFile::decodeName(steps.last()));
}

void removeLeftovers(const QByteArray& journal)
{
    QList<QByteArray> entries = journal.split('\0');
    // What follows the last NUL is an entry cut short, or nothing.
    entries.removeLast();
    for (const QByteArray& entry : std::as_const(entries)) {
        if (!isJournalEntry(entry))
            continue;
        struct stat info { };
        // lstat: a link planted under the name is not followed.
        if (::lstat(entry.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid())
            ::unlink(entry.constData());
    }
}
}

WriteJournal::WriteJournal()
{
    const QString folder = WriteJournal::folder();
    m_problem = makeFolder(folder);
    if (!m_problem.isEmpty())
        return;
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString tail;
        for (int i = 0; i < 6; ++i)
            tail += QLatin1Char(
                "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::system()->bounded(36)]);
        const QString path = folder + QLatin1Char('/') + ownPrefix()
            + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + tail;
        const QByteArray name = QFile::encodeName(path);
        FileDescriptor file(::open(
            name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen() && errno == EEXIST)
            continue;
        if (!file.isOpen()) {
            m_problem = systemText(errno);
            return;
        }
        // Held until close(): a later start takes the journal for a dead run's only when it can
        // take the lock.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue; // a start cleaning up holds it, and removes it
            m_problem = systemText(errno);
            ::unlink(name.constData());
            return;
        }
        if (!stillNamed(file.get(), name))
            continue;
        m_path = path;
        m_file = std::move(file);
        return;
    }
    m_problem = systemText(EEXIST);
}

WriteJournal::~WriteJournal()
{
    close();
}

bool WriteJournal::isOpen() const
{
    const std::scoped_lock lock(m_mutex);
    return m_file.isOpen() && m_problem.isEmpty();
}

QString WriteJournal::problem() const
{
    const std::scoped_lock lock(m_mutex);
    return m_problem;
}

QString WriteJournal::folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories: a relative value counts as unset.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state + QStringLiteral("/velmora"));
}

bool WriteJournal::note(const QByteArray& temporary) const
{
    if (!isJournalEntry(temporary))
        return false;
    const std::scoped_lock lock(m_mutex);
    if (!m_file.isOpen() || !m_problem.isEmpty())
        return true;
    // A note cut short is ignored by the next start; after it nothing more is noted.
    if (!writeAll(m_file.get(), temporary + '\0'))
        m_problem = systemText(errno);
    return true;
}

void WriteJournal::close()
{
    const std::scoped_lock lock(m_mutex);
    if (!m_file.isOpen())
        return;
    // Removed while still locked: no start can take it for a dead run's meanwhile.
    ::unlink(QFile::encodeName(m_path).constData());
    m_file.close();
}

void WriteJournal::removeStale()
{
    const QString folder = WriteJournal::folder();
    const QStringList journals = QDir(folder).entryList(
        { ownPrefix() + QLatin1Char('*') }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& journal : journals) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + journal);
        // Read and write: a lock on a network file system needs both.
        const FileDescriptor file(
            ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info { };
        if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        // The run that wrote it holds its lock as long as it lives.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(file.get(), path))
            continue;
        QFile reader;
        if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            continue;
        removeLeftovers(reader.readAll());
        ::unlink(path.constData());
    }
}

#include "batch/batchwatch.h"

#include "filelist/addfolder.h"
#include "files/atomicwrite.h"
#include "files/pathhelpers.h"
#include "platform/filesystem.h"
#include "platform/pathbytes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <time.h>

namespace {
// Folders the watch limit kept out are looked through this often.
constexpr int rescanMilliseconds = 30 * 1000;
// In place, a result's own event is recognised this long after it was written.
constexpr qint64 ownWriteMilliseconds = 10 * 60 * 1000;
// On a lost event queue, files changed this long before are looked at again.
constexpr qint64 overflowMarginNanoseconds = 60 * qint64(1000000000);

qint64 realTimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Single slashes, none at the end, as the batch's plan writes a folder.
QString cleanFolder(const QString& path)
{
    QString clean;
    for (const QChar c : path) {
        if (c != QLatin1Char('/') || !clean.endsWith(QLatin1Char('/')))
            clean.append(c);
    }
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

std::optional<struct stat> statOf(const QString& path)
{
    struct stat info { };
    if (::stat(pathToBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}
}

BatchWatch::BatchWatch(const BatchOptions& options, Messages& messages, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_messages(messages)
{
    for (const QString& extension : std::as_const(m_options.extensions))
        m_patterns.append(WildcardPattern(QStringLiteral("*.") + extension));
    const int workers = m_options.jobs > 0 ? m_options.jobs : QThread::idealThreadCount();
    // Small rounds: a stop waits for the round in progress, never for a whole tree.
    m_roundSize = std::max(4, 4 * workers);
    m_clock.start();
    connect(&m_watch, &FolderWatch::fileClosed, this, &BatchWatch::wait);
    connect(&m_watch, &FolderWatch::fileWritten, this, [this](const QString& path) {
        // Open for writing again: it waits for its next close.
        m_due.remove(path);
    });
    connect(&m_watch, &FolderWatch::fileRemoved, this, [this](const QString& path) {
        m_due.remove(path);
        forgetClaim(path);
    });
    // Both from the event loop, not from within the reading of events: a scan lets events run.
    connect(
        &m_watch, &FolderWatch::folderAdded, this,
        [this](const QString& path) {
            // Its files may have come before its watch: every one of them is looked at.
            if (mayWatch(path) && !m_stopping)
                watchTree(path, true, 0);
        },
        Qt::QueuedConnection);
    connect(&m_watch, &FolderWatch::folderLost, this, [this](const QString& path) {
        // A folder below is watched again when it is made again; a folder named on the command
        // line is looked for every rescan.
        if (m_roots.contains(path)) {
            note(QStringLiteral("%1 is gone; it is watched again when it is back").arg(path));
            m_unwatched.insert(path, 0);
        }
    });
    connect(
        &m_watch, &FolderWatch::overflowed, this,
        [this] {
            note(QStringLiteral("events were lost (the system's queue was full): the folders "
                                "are looked through again"));
            const qint64 since = realTimeNow() - overflowMarginNanoseconds;
            for (const QString& root : std::as_const(m_roots))
                watchTree(root, true, since);
        },
        Qt::QueuedConnection);
    connect(&m_ticker, &QTimer::timeout, this, &BatchWatch::tick);
    connect(&m_rescanner, &QTimer::timeout, this, &BatchWatch::rescanUnwatched);
}

BatchWatch::~BatchWatch() = default;

bool BatchWatch::start(QString& error)
{
    if (m_watch.openError() != 0) {
        error = QStringLiteral("folders cannot be watched: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(m_watch.openError())));
        return false;
    }
    for (const QString& given : std::as_const(m_options.paths)) {
        if (!IsFolder(given)) {
            error = QStringLiteral("--watch takes folders: %1 is not one").arg(given);
            return false;
        }
        m_roots.append(cleanFolder(given));
    }
    // The watches first, so that nothing that lands during the first scan is missed.
    for (const QString& root : std::as_const(m_roots))
        watchTree(root, false, 0);
    // What is there already: with -o, the files without a result, as --skip-existing plans
    // them; in place a result cannot be told from an original, so only what comes is taken.
    if (!m_options.inPlace) {
        BatchOptions first = m_options;
        first.paths = m_roots;
        QString planError;
        if (const auto entries = planBatch(first, m_messages, planError)) {
            m_planned = *entries;
            claim(m_planned);
        }
    }
    m_ticker.start(std::clamp(m_options.settleMilliseconds / 4, 20, 500));
    m_rescanner.start(rescanMilliseconds);
    nextRound();
    return true;
}

void BatchWatch::stop()
{
    m_stopping = true;
    m_ticker.stop();
    m_rescanner.stop();
    if (!m_round)
        finish();
}

bool BatchWatch::mayWatch(const QString& folder) const
{
    // The results' folder is never watched: its files are results.
    if (!m_options.inPlace) {
        const auto results = filesystem::inodeOf(m_options.outFolder);
        if (results && results == filesystem::inodeOf(folder))
            return false;
    }
    return true;
}

void BatchWatch::watchTree(const QString& folder, bool takeFiles, qint64 changedSince)
{
    QStringList folders { folder + QLatin1Char('/') };
    const auto results
        = m_options.inPlace ? std::nullopt : filesystem::inodeOf(m_options.outFolder);
    const bool resultsAtTop = results && results == filesystem::inodeOf(folder);
    // The results' folder counts as entered already, unless it is the folder itself.
    const auto entering
        = [&] { return results && !resultsAtTop ? EnteredFolders(*results) : EnteredFolders(); };
    EnteredFolders entered = entering();
    // The same folders a scan enters: hidden ones and links of other users are left out.
    GetSubDirectories2016(folders, true, entered, m_messages);
    const qint64 now = realTimeNow();
    for (const QString& listed : std::as_const(folders)) {
        const QString here = listed.chopped(1);
        const int error = m_watch.watch(here, true);
        if (error != 0)
            noteUnwatched(here, error, now);
        else
            m_unwatched.remove(here);
        if (!takeFiles)
            continue;
        for (const QString& name : ListFolderFiles(here, QStringLiteral("*"))) {
            const QString path = here + QLatin1Char('/') + name;
            if (!takesName(here, name))
                continue;
            if (changedSince > 0) {
                const auto info = statOf(path);
                if (!info
                    || qint64(info->st_ctim.tv_sec) * 1000000000 + info->st_ctim.tv_nsec
                        < changedSince)
                    continue;
            }
            wait(path);
        }
    }
    // A folder made after the listing above but before its parent's watch gave no event: listed
    // again now that those watches are in place, each such folder is taken as one just made.
    QStringList again { folder + QLatin1Char('/') };
    EnteredFolders enteredAgain = entering();
    GetSubDirectories2016(again, true, enteredAgain, m_messages);
    const QSet<QString> seen(folders.cbegin(), folders.cend());
    QSet<QString> missed;
    for (const QString& listed : std::as_const(again)) {
        if (seen.contains(listed))
            continue;
        missed.insert(listed);
        // Below a missed folder, its own watchTree looks.
        const QString parent = listed.left(listed.lastIndexOf(QLatin1Char('/'), -2) + 1);
        if (!missed.contains(parent) && mayWatch(listed.chopped(1)))
            watchTree(listed.chopped(1), takeFiles, changedSince);
    }
    if (m_limitNoted && m_unwatched.isEmpty()) {
        m_limitNoted = false;
        note(QStringLiteral("every folder is watched again"));
    }
}

void BatchWatch::noteUnwatched(const QString& folder, int error, qint64 listedAt)
{
    if (error == ENOENT || error == ENOTDIR)
        return; // gone meanwhile
    const bool known = m_unwatched.contains(folder);
    m_unwatched.insert(folder, listedAt);
    if (error != ENOSPC) {
        if (!known)
            note(QStringLiteral("%1 cannot be watched (%2): it is looked through every %3 s")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(error)))
                     .arg(rescanMilliseconds / 1000));
        return;
    }
    if (m_limitNoted)
        return;
    m_limitNoted = true;
    note(QStringLiteral("the system's limit of folder watches is reached "
                        "(fs.inotify.max_user_watches = %1, %2 watched here): folders not "
                        "watched are looked through every %3 s; raise the limit (sysctl "
                        "fs.inotify.max_user_watches=N) to watch them all")
             .arg(FolderWatch::watchLimit())
             .arg(m_watch.count())
             .arg(rescanMilliseconds / 1000));
}

void BatchWatch::rescanUnwatched()
{
    // Results written in place whose events never came (their folder not watched).
    const qint64 now = m_clock.elapsed();
    for (auto it = m_ownWrites.begin(); it != m_ownWrites.end();) {
        if (now - it->at > ownWriteMilliseconds)
            it = m_ownWrites.erase(it);
        else
            ++it;
    }
    const auto unwatched = m_unwatched; // watchTree changes it
    for (auto it = unwatched.cbegin(); it != unwatched.cend(); ++it) {
        if (!IsFolder(it.key())) {
            // Gone: one below is watched again when it is made again, from its parent.
            if (!m_roots.contains(it.key()))
                m_unwatched.remove(it.key());
            continue;
        }
        // Changed since the last look, a little before it: a file's time is coarser than ours.
        watchTree(it.key(), true, it.value() == 0 ? 0 : it.value() - 1000000000);
    }
    if (m_unwatched.size() != m_unwatchedNoted && m_limitNoted)
        note(QStringLiteral("%1 folders are not watched; they are looked through every %2 s")
                 .arg(m_unwatched.size())
                 .arg(rescanMilliseconds / 1000));
    m_unwatchedNoted = m_unwatched.size();
}

void BatchWatch::wait(const QString& path)
{
    if (m_stopping || !takesName(FolderOf(path).chopped(1), FileNameOf(path)))
        return;
    const qint64 due = m_clock.elapsed() + m_options.settleMilliseconds;
    m_due.insert(path, due);
    m_queue.push_back({ path, due });
}

void BatchWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    while (!m_queue.empty() && m_queue.front().due <= now) {
        const Waiting waiting = std::move(m_queue.front());
        m_queue.pop_front();
        const auto due = m_due.constFind(waiting.path);
        if (due == m_due.cend() || *due != waiting.due)
            continue; // written, removed or closed again since
        m_due.erase(due);
        if (!m_readySet.contains(waiting.path)) {
            m_readySet.insert(waiting.path);
            m_ready.append(waiting.path);
        }
    }
    if (!m_round)
        nextRound();
}

bool BatchWatch::takesName(const QString& folder, const QString& name) const
{
    // As the scan: no hidden files, no "~" names; and never a file the writer is still making.
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~'))
        || isAtomicWriteTemporaryName(name))
        return false;
    if (!std::any_of(m_patterns.cbegin(), m_patterns.cend(),
            [&](const WildcardPattern& pattern) { return pattern.matches(name); }))
        return false;
    // Results written into a watched folder: the scan's rule for the results folder.
    if (!m_options.inPlace && !m_options.suffix.isEmpty()
        && name.endsWith(m_options.suffix + QStringLiteral(".jpg"))) {
        const auto results = filesystem::inodeOf(m_options.outFolder);
        if (!results)
            return true;
        for (const QString& root : m_roots) {
            if (filesystem::inodeOf(root) != results)
                continue;
            if (folder == root || (m_options.keepStructure && folder.startsWith(root + u'/')))
                return false;
        }
    }
    return true;
}

const QString* BatchWatch::rootOf(const QString& path) const
{
    const QString* best = nullptr;
    for (const QString& root : m_roots) {
        if (path.startsWith(root + QLatin1Char('/')) && (!best || root.size() > best->size()))
            best = &root;
    }
    return best;
}

void BatchWatch::nextRound()
{
    if (m_round || m_finished)
        return;
    if (m_stopping) {
        finish();
        return;
    }
    QList<BatchEntry> entries;
    if (!m_planned.isEmpty()) {
        const qsizetype count = std::min<qsizetype>(m_roundSize, m_planned.size());
        entries = m_planned.mid(0, count);
        m_planned.remove(0, count);
    } else {
        QList<ListedFile> listed;
        QList<QString> notYet;
        while (!m_ready.isEmpty() && listed.size() < m_roundSize) {
            const QString path = m_ready.takeFirst();
            m_readySet.remove(path);
            const QString* root = rootOf(path);
            if (!root)
                continue;
            const QString folder = FolderOf(path).chopped(1);
            const QString name = FileNameOf(path);
            if (!takesName(folder, name))
                continue;
            const filesystem::Entry::Kind kind = filesystem::entryKind(folder, name);
            if (kind == filesystem::Entry::FileLinkNotFollowed) {
                listed.append({ path, {}, true });
                continue;
            }
            if (kind != filesystem::Entry::File)
                continue; // gone, or not a file
            const auto info = statOf(path);
            if (!info)
                continue;
            if (const auto own = m_ownWrites.constFind(path); own != m_ownWrites.cend()) {
                const bool same = own->device == quint64(info->st_dev)
                    && own->inode == quint64(info->st_ino)
                    && own->changeSeconds == qint64(info->st_ctim.tv_sec)
                    && own->changeNanoseconds == qint64(info->st_ctim.tv_nsec);
                m_ownWrites.erase(own);
                if (same)
                    continue; // the result this watch wrote, not a new picture
            }
            // Quiet, but still open for writing: it waits for its close.
            if (FolderWatch::isOpenForWriting(path)) {
                notYet.append(path);
                continue;
            }
            const QString below = path.mid(root->size() + 1);
            listed.append({ path, FolderOf(below) });
        }
        for (const QString& path : std::as_const(notYet))
            wait(path);
        if (listed.isEmpty())
            return;
        entries = planListed(m_options, listed);
        claim(entries);
    }
    m_round = std::make_unique<BatchRun>(m_options, entries);
    m_round->reportFilesOnly();
    if (m_options.inPlace) {
        connect(m_round.get(), &BatchRun::resultWritten, this, [this](const QString& output) {
            if (const auto info = statOf(output))
                m_ownWrites.insert(output,
                    { quint64(info->st_dev), quint64(info->st_ino), qint64(info->st_ctim.tv_sec),
                        qint64(info->st_ctim.tv_nsec), m_clock.elapsed() });
        });
    }
    connect(
        m_round.get(), &BatchRun::finished, this, &BatchWatch::roundFinished, Qt::QueuedConnection);
    m_round->start();
}

void BatchWatch::roundFinished()
{
    const RunTally counts = m_round->tally();
    m_counts.reduced += counts.reduced;
    m_counts.kept += counts.kept;
    m_counts.skipped += counts.skipped;
    m_counts.failed += counts.failed;
    m_round.reset();
    nextRound();
}

void BatchWatch::claim(QList<BatchEntry>& entries)
{
    // Two sources with one result path, in different rounds: the later one is not written, as
    // in one batch.
    if (m_options.inPlace)
        return;
    for (BatchEntry& entry : entries) {
        if (entry.plan == BatchEntry::Plan::Fail || entry.output.isEmpty())
            continue;
        const quint64 output = shardHash(entry.output);
        const quint64 source = shardHash(entry.source);
        const auto earlier = m_claims.constFind(output);
        if (earlier != m_claims.cend() && *earlier != source) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message
                = QStringLiteral("same result path as another file%1")
                      .arg(m_options.keepStructure ? QString()
                                                   : QStringLiteral(" (see --keep-structure)"));
            continue;
        }
        m_claims.insert(output, source);
        m_claimOf.insert(source, output);
    }
}

void BatchWatch::forgetClaim(const QString& source)
{
    const auto output = m_claimOf.constFind(shardHash(source));
    if (output == m_claimOf.cend())
        return;
    m_claims.remove(*output);
    m_claimOf.erase(output);
}

void BatchWatch::note(const QString& text) const
{
    std::fprintf(stderr, "velmora-batch: %s\n", pathToBytes(text).constData());
    std::fflush(stderr);
}

void BatchWatch::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const int files = m_counts.reduced + m_counts.kept + m_counts.skipped + m_counts.failed;
    if (m_options.json) {
        const QJsonObject summary { { "summary", true }, { "files", files },
            { "reduced", m_counts.reduced }, { "kept", m_counts.kept },
            { "skipped", m_counts.skipped }, { "failed", m_counts.failed },
            { "left", int(m_planned.size()) }, { "interrupted", true }, { "exit_status", 0 } };
        std::fputs(
            QJsonDocument(summary).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "watch ended: %d files: %d reduced, %d kept, %d skipped, %d failed\n",
            files, m_counts.reduced, m_counts.kept, m_counts.skipped, m_counts.failed);
    }
    emit finished();
}

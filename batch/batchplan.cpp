#include "batch/batchplan.h"

#include "batch/resultmark.h"
#include "filelist/folderscan.h"
#include "filelist/wildcard.h"
#include "files/filedescriptor.h"
#include "files/pathhelpers.h"
#include "platform/pathbytes.h"
#include "run/outputpath.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Listed = ListedFile;

const QString notFollowedMessage
    = QStringLiteral("not followed: a link that another user made to something not theirs");

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Each run of slashes made one, none at the end: the files of a folder are found below the
// folder as written here, and "ph//sub/" is not how "ph/sub/a.jpg" begins.
QString withSingleSlashes(const QString& path)
{
    QString clean;
    clean.reserve(path.size());
    for (const QChar c : path) {
        if (c != QLatin1Char('/') || !clean.endsWith(QLatin1Char('/')))
            clean.append(c);
    }
    return withoutTrailingSlashes(clean);
}

// The current folder as its bytes spell it (Qt's would turn a byte that is not UTF-8 into
// U+FFFD).
QString currentFolder()
{
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? pathFromBytes(folder.get()) : QDir::currentPath();
}

// The path made absolute and clean, links left as they are: the folders a user named it by.
QString absoluteOf(const QString& path)
{
    return QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : currentFolder() + QLatin1Char('/') + path);
}

// The deepest folder holding every path (absolute and clean), "/" at least.
QString commonFolder(const QStringList& paths)
{
    QString common;
    for (const QString& path : paths) {
        const QString folder = FolderOf(path); // ends with "/"
        if (common.isNull()) {
            common = folder;
            continue;
        }
        qsizetype same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same])
            ++same;
        common = common.left(common.lastIndexOf(QLatin1Char('/'), same - 1) + 1);
    }
    return common.isEmpty() ? QStringLiteral("/") : common;
}

// The structure of each listed file below root ("/..."-terminated): the folders between them.
// False for a file that is not below root.
bool structureBelow(const QString& root, Listed& file)
{
    const QString absolute = absoluteOf(file.path);
    if (!absolute.startsWith(root))
        return false;
    file.structure = FolderOf(absolute.mid(root.size()));
    return true;
}

// The extensions a folder scan takes, each read as the window reads the one typed into its box:
// "*" is every file.
struct Extensions {
    explicit Extensions(const QStringList& extensions)
    {
        for (const QString& extension : extensions)
            patterns.append(WildcardPattern(QStringLiteral("*.") + extension));
    }
    bool match(const QString& path) const
    {
        const QString name = FileNameOf(path);
        return std::any_of(patterns.cbegin(), patterns.cend(),
            [&](const WildcardPattern& pattern) { return pattern.matches(name); });
    }
    QList<WildcardPattern> patterns;
};

// A file's own folder as given, when it lies below the current folder; otherwise its absolute
// folder, so a mirrored path never climbs out of the output folder.
QString structureOfFile(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString folder = FolderOf(clean);
    if (QDir::isAbsolutePath(clean) || folder.startsWith(QLatin1String("../"))
        || folder == QLatin1String("./"))
        folder = FolderOf(QDir::cleanPath(
            QDir::isAbsolutePath(clean) ? clean : currentFolder() + QLatin1Char('/') + clean));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return folder;
}

void addPath(const QString& given, const BatchOptions& options, const Extensions& extensions,
    Messages& messages, QList<Listed>& listed)
{
    if (!IsFolder(given)) {
        const QString path = withoutTrailingSlashes(given);
        listed.append({ path, structureOfFile(path) });
        return;
    }
    const QString path = withSingleSlashes(given);
    ResultsFolder results;
    if (!options.inPlace) {
        results.folder = options.outFolder;
        // An empty suffix makes every JPEG a result's name; the plan's checks answer for those.
        if (!options.suffix.isEmpty())
            results.nameEnding = options.suffix + QStringLiteral(".jpg");
        results.mirrored = options.keepStructure;
    }
    QStringList found;
    const LinksNotFollowed notFollowed = ScanFolderFiles(
        path, QStringLiteral("*"), [&found](const QStringList& paths) { found += paths; }, messages,
        results);
    const QString root = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (const QString& file : std::as_const(found)) {
        if (!extensions.match(file))
            continue;
        const QString below = file.startsWith(root) ? file.mid(root.size()) : FileNameOf(file);
        listed.append({ file, FolderOf(below) });
    }
    for (const QString& link : notFollowed.files) {
        if (extensions.match(link))
            listed.append({ link, {}, true });
    }
    for (const QString& link : notFollowed.folders)
        listed.append({ link, {}, true });
}

// The list file's bytes, the file named by its own bytes.
std::optional<QByteArray> readListFile(const QString& name, QString& reason)
{
    const bool standardInput = name == QLatin1String("-");
    const FileDescriptor fd(
        standardInput ? -1 : ::open(pathToBytes(name).constData(), O_RDONLY | O_CLOEXEC));
    if (!standardInput && !fd.isOpen()) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QFile file;
    if (!file.open(standardInput ? STDIN_FILENO : fd.get(), QIODevice::ReadOnly)) {
        reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return std::nullopt;
    }
    return all;
}

std::optional<QStringList> readList(const BatchOptions& options, QString& error)
{
    QString reason;
    const std::optional<QByteArray> all = readListFile(options.filesFrom, reason);
    if (!all) {
        error = QStringLiteral("cannot read %1: %2").arg(options.filesFrom, reason);
        return std::nullopt;
    }
    QStringList paths;
    for (const QByteArray& line : all->split(options.nulSeparated ? '\0' : '\n')) {
        const QByteArray path
            = options.nulSeparated || !line.endsWith('\r') ? line : line.chopped(1);
        if (!path.isEmpty())
            paths.append(pathFromBytes(path));
    }
    return paths;
}

// The path with every link resolved (Qt's canonical path would lose a byte that is not UTF-8),
// or, when it leads nowhere, the path made absolute.
QString resolvedPath(const QString& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(pathToBytes(path).constData(), nullptr), &std::free);
    if (resolved)
        return pathFromBytes(resolved.get());
    return QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : currentFolder() + QLatin1Char('/') + path);
}

// A regular file's modification time, read through the path's own bytes; nothing for anything
// else.
std::optional<std::pair<qint64, qint64>> modifiedTimeOf(const QString& path)
{
    struct stat info { };
    if (::stat(pathToBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return std::pair<qint64, qint64>(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}
}

quint64 shardHash(const QString& path)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : pathToBytes(path)) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::optional<QList<BatchEntry>> planBatch(
    const BatchOptions& options, Messages& messages, QString& error)
{
    QStringList given = options.paths;
    if (!options.filesFrom.isEmpty()) {
        const std::optional<QStringList> more = readList(options, error);
        if (!more)
            return std::nullopt;
        given += *more;
    }
    // A folder the results cannot go into, and a path named that is not there, are mistakes in
    // the command, not files that failed.
    struct stat info { };
    if (!options.inPlace && ::stat(pathToBytes(options.outFolder).constData(), &info) == 0
        && !S_ISDIR(info.st_mode)) {
        error = QStringLiteral("-o names a file, not a folder: %1").arg(options.outFolder);
        return std::nullopt;
    }
    for (const QString& path : options.paths) {
        if (::stat(pathToBytes(path).constData(), &info) != 0
            && (errno == ENOENT || errno == ENOTDIR)) {
            error = QStringLiteral("no such file or folder: %1").arg(path);
            return std::nullopt;
        }
    }
    QList<Listed> listed;
    const Extensions extensions(options.extensions);
    for (qsizetype i = 0; i < given.size(); ++i) {
        const qsizetype before = listed.size();
        addPath(given[i], options, extensions, messages, listed);
        if (i >= options.paths.size())
            for (qsizetype j = before; j < listed.size(); ++j)
                listed[j].fromList = true;
    }
    // The tree under -o: below --base, or, for the files of a list, below the folder they share,
    // as a folder's files are mirrored below the folder.
    if (options.keepStructure && !options.base.isEmpty()) {
        QString root = absoluteOf(options.base);
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        for (Listed& file : listed) {
            if (!file.notFollowed && !structureBelow(root, file))
                file.notBelowBase = true;
        }
    } else if (options.keepStructure) {
        QStringList fromList;
        for (const Listed& file : std::as_const(listed)) {
            if (file.fromList && !file.notFollowed)
                fromList.append(absoluteOf(file.path));
        }
        const QString root = commonFolder(fromList);
        for (Listed& file : listed) {
            if (file.fromList && !file.notFollowed)
                structureBelow(root, file);
        }
    }
    return planListed(options, listed);
}

QList<BatchEntry> planListed(const BatchOptions& options, const QList<ListedFile>& listed)
{
    QList<BatchEntry> entries;
    QSet<QString> seen;
    QHash<QString, QString> sourceOf; // source identity -> source, for the collision checks
    QSet<QString> linksSeen;
    for (const Listed& file : std::as_const(listed)) {
        if (file.notFollowed) {
            if (!linksSeen.contains(file.path))
                entries.append({ file.path, {}, BatchEntry::Plan::Skip, notFollowedMessage });
            linksSeen.insert(file.path);
            continue;
        }
        const QString identity = resolvedPath(file.path);
        if (seen.contains(identity))
            continue; // named twice, or reached through two paths
        seen.insert(identity);
        sourceOf.insert(identity, file.path);
        BatchEntry entry;
        entry.source = file.path;
        entry.output = options.inPlace
            ? file.path
            : resultPath(options.outFolder, options.keepStructure ? file.structure : QString(),
                file.path, options.suffix);
        if (!IsExistingFile(file.path)) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message = QStringLiteral("not found or not a regular file");
        } else if (file.notBelowBase) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message = QStringLiteral("not below the --base folder %1").arg(options.base);
        }
        entries.append(entry);
    }

    // Two sources with one result path would leave only the later one's result; a result path
    // that is a source of the list would replace that source.
    QHash<QString, QString> resultOf;
    for (BatchEntry& entry : entries) {
        if (entry.plan != BatchEntry::Plan::Reduce || options.inPlace)
            continue;
        const QString output = resolvedPath(entry.output);
        if (const auto earlier = resultOf.constFind(output); earlier != resultOf.cend()) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message
                = QStringLiteral("same result path as %1%2")
                      .arg(*earlier,
                          options.keepStructure ? QString()
                                                : QStringLiteral(" (see --keep-structure)"));
            continue;
        }
        if (const auto source = sourceOf.constFind(output); source != sourceOf.cend()) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message = QStringLiteral("its result would replace the source %1").arg(*source);
            continue;
        }
        resultOf.insert(output, entry.source);
    }
    // Cut to this process's part only now: a collision with a file of another part counts too.
    entries.removeIf([&](const BatchEntry& entry) {
        return shardHash(entry.source) % quint64(options.shards) != quint64(options.shard);
    });
    const QString made = resultOptions(options);
    for (BatchEntry& entry : entries) {
        if (entry.plan == BatchEntry::Plan::Reduce && options.skipExisting) {
            const auto result = modifiedTimeOf(entry.output);
            if (result && result >= modifiedTimeOf(entry.source)
                && resultMark(entry.output, made) != ResultMark::Other)
                entry.plan = BatchEntry::Plan::Skip;
        }
    }
    return entries;
}

#include "batch/batchplan.h"

#include "filelist/filelistmodel.h"
#include "filelist/folderscan.h"
#include "files/pathhelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cstdio>

namespace {
struct Listed {
    QString path;
    QString structure; // the folders mirrored under the output folder, "" or ending with "/"
};

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A file's own folder as given, when it lies below the current folder; otherwise its absolute
// folder, so a mirrored path never climbs out of the output folder.
QString structureOfFile(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString folder = FolderOf(clean);
    if (QDir::isAbsolutePath(clean) || folder.startsWith(QLatin1String("../"))
        || folder == QLatin1String("./"))
        folder = FolderOf(QFileInfo(clean).absoluteFilePath());
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return folder;
}

void addPath(
    const QString& given, const BatchOptions& options, Messages& messages, QList<Listed>& listed)
{
    const QString path = withoutTrailingSlashes(given);
    if (!IsFolder(path)) {
        listed.append({ path, structureOfFile(path) });
        return;
    }
    FileListModel found;
    AddFolderFiles(path, QStringLiteral("*"), found, messages);
    const QString root = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (const QString& file : found.entries()) {
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (!options.extensions.contains(suffix))
            continue;
        const QString below = file.startsWith(root) ? file.mid(root.size()) : FileNameOf(file);
        listed.append({ file, FolderOf(below) });
    }
}

std::optional<QStringList> readList(const BatchOptions& options, QString& error)
{
    QFile file;
    const bool opened = options.filesFrom == QLatin1String("-")
        ? file.open(stdin, QIODevice::ReadOnly)
        : (file.setFileName(options.filesFrom), file.open(QIODevice::ReadOnly));
    if (!opened) {
        error = QStringLiteral("cannot read %1: %2").arg(options.filesFrom, file.errorString());
        return std::nullopt;
    }
    const QByteArray all = file.readAll();
    QStringList paths;
    for (const QByteArray& line : all.split(options.nulSeparated ? '\0' : '\n')) {
        const QByteArray path
            = options.nulSeparated || !line.endsWith('\r') ? line : line.chopped(1);
        if (!path.isEmpty())
            paths.append(QFile::decodeName(path));
    }
    return paths;
}

QString identityOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
}

quint64 shardHash(const QString& path)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : path.toUtf8()) {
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
    QList<Listed> listed;
    for (const QString& path : std::as_const(given))
        addPath(path, options, messages, listed);

    QList<BatchEntry> entries;
    QSet<QString> seen;
    QHash<QString, QString> sourceOf; // source identity -> source, for the collision checks
    for (const Listed& file : std::as_const(listed)) {
        const QString identity = identityOf(file.path);
        if (seen.contains(identity))
            continue; // named twice, or reached through two paths
        seen.insert(identity);
        sourceOf.insert(identity, file.path);
        BatchEntry entry;
        entry.source = file.path;
        if (options.inPlace) {
            entry.output = file.path;
        } else {
            QString folder = withoutTrailingSlashes(options.outFolder) + QLatin1Char('/');
            if (options.keepStructure)
                folder += file.structure;
            entry.output = folder + StripExtension(FileNameOf(file.path)) + options.suffix
                + QStringLiteral(".jpg");
        }
        if (!IsExistingFile(file.path)) {
            entry.plan = BatchEntry::Plan::Fail;
            entry.message = QStringLiteral("not found or not a regular file");
        }
        entries.append(entry);
    }

    // Two sources with one result path would leave only the later one's result; a result path
    // that is a source of the list would replace that source.
    QHash<QString, QString> resultOf;
    for (BatchEntry& entry : entries) {
        if (entry.plan != BatchEntry::Plan::Reduce || options.inPlace)
            continue;
        const QString output = identityOf(entry.output);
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
    for (BatchEntry& entry : entries) {
        if (entry.plan == BatchEntry::Plan::Reduce && options.skipExisting) {
            const QFileInfo result(entry.output);
            if (result.isFile() && result.lastModified() >= QFileInfo(entry.source).lastModified())
                entry.plan = BatchEntry::Plan::Skip;
        }
    }
    return entries;
}

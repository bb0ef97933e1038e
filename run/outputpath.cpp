/*
 * Builds where a result goes by joining a folder, an optional subfolder, the source's name without
 * its extension, a suffix and ".jpg", and renames repeats within a run by adding a number.
 */
#include "run/outputpath.h"

#include "files/pathhelpers.h"

#include <QDir>

QString resultPath(
    const QString& folder, const QString& below, const QString& source, const QString& suffix)
{
    QString path = folder;
    // The size check keeps a lone "/" as it is, so the root gets no second slash. "out//" loses
    // both slashes, then gets one back, giving "out/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + below + StripExtension(FileNameOf(source)) + suffix + QStringLiteral(".jpg");
}

QString outputPathFor(const QString& source, const FileOptions& options)
{
    return options.inPlace ? source : resultPath(options.folder, {}, source);
}

QString numberedPath(const QString& path, int number)
{
    if (number <= 1)
        return path;
    const QString name = FileNameOf(path);
    const QString stem = StripExtension(name);
    return path.left(path.size() - name.size()) + stem + QStringLiteral(" (%1)").arg(number)
        + name.mid(stem.size());
}

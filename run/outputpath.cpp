#include "run/outputpath.h"

#include "files/pathhelpers.h"

#include <QDir>

QString outputPathFor(const QString& source, const FileOptions& options)
{
    if (options.inPlace)
        return source;
    const QString separator = QDir::separator();
    QString folder = options.folder;
    if (!folder.endsWith(separator))
        folder += separator;
    return folder + StripExtension(FileNameOf(source)) + QStringLiteral("_Reduced.jpg");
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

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

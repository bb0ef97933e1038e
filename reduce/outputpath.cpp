/*
 * Builds the destination path for one source from the run options.
 */
#include "reduce/outputpath.h"

#include "reduce/pathhelpers.h"

#include <QDir>

QString outputPathFor(const QString& source, const RunOptions& options)
{
    if (!options.option1)
        return source;
    const QString separator = QDir::separator();
    QString folder = options.folderText;
    if (!folder.endsWith(separator))
        folder += separator;
    // For example, folder "out" and source "/a/b.c.jpg" give "out/b.c_Reduced.jpg" with "/" as
    // separator.
    return folder + StripExtension(FileNameOf(source)) + QStringLiteral("_Reduced.jpg");
}

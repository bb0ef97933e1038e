/*
 * Reports existence only when QFileInfo finds the path and can read a valid modification time.
 */
#include "files/pathexists.h"

#include <QFileInfo>

bool PathExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

/*
 * Turns the desktop path into the default output folder, in native form with a trailing separator,
 * and refuses an empty path.
 */
#include "app/defaultoutputfolder.h"

#include "core/failure.h"

#include <QDir>
#include <QStandardPaths>

QString defaultOutputFolderFrom(const QString& desktopPath)
{
    if (desktopPath.isEmpty())
        throw Failure::invalidArgument();
    return QDir::toNativeSeparators(desktopPath) + QDir::separator();
}

QString DefaultOutputFolder()
{
    return defaultOutputFolderFrom(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

/*
 * Passes both requests to QDesktopServices; a folder is first turned into a file URL from its
 * local path.
 */
#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

void QtDesktop::openUrl(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void QtDesktop::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

#include "app/skin.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

bool applySkin(QWidget& window, const QString& programFolder)
{
    const QString path = programFolder + QStringLiteral("/x/o.cjs");
    const QFileInfo info(path);
    // Like a plain directory listing: hidden files and folders do not count.
    if (!info.isFile() || info.isHidden())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    window.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

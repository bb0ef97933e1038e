/*
 * Shows the folder picker and strips every trailing separator from the answer, stopping at one
 * character so a root such as "/" stays.
 */
#include "filelist/browseforfolder.h"

#include "platform/folderpicker.h"
#include "platform/pathstyle.h"

QString BrowseForFolder(
    FolderPicker& picker, QWidget* owner, const QString& title, const QString& initialFolder)
{
    QString chosen = picker.browseForFolder(owner, title, initialFolder);
    const QChar separator = separatorOf(nativePathStyle);
    while (chosen.size() > 1 && chosen.endsWith(separator))
        chosen.chop(1);
    return chosen;
}

#include "filelist/dropfiles.h"

#include "filelist/filelistmodel.h"
#include "filelist/folderscan.h"
#include "files/pathhelpers.h"

void AddDroppedPaths(const QStringList& paths, FileListModel& list, Messages& messages)
{
    for (const QString& path : paths) {
        if (IsFolder(path))
            AddFolderFiles(path, QStringLiteral("*.*"), list, messages);
        else
            list.append(path);
    }
}

/*
 * Expands a drop into list entries in the order given: folders go through the folder scan, and
 * their unfollowed links are summed over all folders; other paths are appended as they are.
 */
#include "filelist/dropfiles.h"

#include "filelist/filelistmodel.h"
#include "files/pathhelpers.h"

LinksNotFollowed AddDroppedPaths(
    const QStringList& paths, FileListModel& list, Messages& messages, const ResultsFolder& results)
{
    LinksNotFollowed notFollowed;
    for (const QString& path : paths) {
        if (IsFolder(path)) {
            const LinksNotFollowed more
                = AddFolderFiles(path, QStringLiteral("*.*"), list, messages, results);
            notFollowed.files += more.files;
            notFollowed.folders += more.folders;
        } else {
            list.append(path);
        }
    }
    return notFollowed;
}

/*
 * Turns the add files dialog's selection into list entries, and holds the dialog's texts. A single
 * path passes unchanged. For several, each is rebuilt from its folder, with the trailing separator
 * dropped, the native separator and its name, then passed through CollapseBackslashes.
 */
#include "filelist/addfiles.h"

#include "files/collapsebackslashes.h"
#include "files/pathhelpers.h"

const QString addFilesTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
const QString addFilesFilter = QStringLiteral("JPG/JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|");
const QString tooManyFilesMessage = QStringLiteral(
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");

QStringList entriesForSelection(const QStringList& chosen)
{
    // An empty selection falls through the loop and gives an empty list.
    if (chosen.size() == 1)
        return chosen;
    const QChar separator = separatorOf(nativePathStyle);
    QStringList entries;
    entries.reserve(chosen.size());
    for (const QString& path : chosen) {
        // The folder as the dialog reports it: no trailing separator, except the root's own.
        QString folder = FolderOf(path);
        // A one-character folder, the root, keeps its separator; a longer one loses its last
        // character.
        if (folder.size() > 1)
            folder.chop(1);
        entries.append(CollapseBackslashes(folder + separator + FileNameOf(path)));
    }
    return entries;
}

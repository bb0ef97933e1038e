#include "filelist/folderscan.h"

#include "filelist/addfolder.h"
#include "filelist/filelistmodel.h"
#include "files/collapsebackslashes.h"
#include "files/pathhelpers.h"
#include "platform/events.h"
#include "platform/filesystem.h"

#include <QElapsedTimer>

namespace {
// Hidden + archive and nothing else: a plain hidden file, which the scan leaves out.
constexpr int plainHiddenFile = filesystem::Hidden | filesystem::Archive;
constexpr qint64 appendInterval = 100; // milliseconds

bool isListable(const QString& path, const QString& name)
{
    if (!IsExistingFile(path))
        return false;
    // Only a name starting with "." carries the hidden bit, so only such a name can be a plain
    // hidden file; the others need no second look.
    if (!name.startsWith(QLatin1Char('.')))
        return true;
    const auto word = filesystem::attributeWord(path);
    return word && *word != plainHiddenFile;
}
}

void AddFolderFiles(
    const QString& folder, const QString& pattern, FileListModel& list, Messages& messages)
{
    const QChar separator = separatorOf(nativePathStyle);
    QStringList folders { folder + separator };
    EnteredFolders entered;
    GetSubDirectories2016(folders, true, entered, messages);

    // Found files reach the list at most ten times a second: every insertion makes the list
    // lay out all its rows again, and a tree of many small folders would spend its time there.
    QStringList found;
    QElapsedTimer sinceAppend;
    sinceAppend.start();
    for (const QString& entry : std::as_const(folders)) {
        const QString here = entry.chopped(1);
        for (const QString& name : ListFolderFiles(here, pattern)) {
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = here + separator + name;
            if (isListable(path, name))
                found.append(CollapseBackslashes(path));
        }
        if (sinceAppend.elapsed() >= appendInterval) {
            list.append(found);
            found.clear();
            sinceAppend.restart();
        }
        letEventsRun();
    }
    list.append(found);
}

#include "filelist/folderscan.h"

#include "filelist/addfolder.h"
#include "filelist/collapsebackslashes.h"
#include "filelist/filelistmodel.h"
#include "platform/events.h"
#include "platform/filesystem.h"
#include "reduce/pathhelpers.h"

namespace {
// Hidden + archive and nothing else: a plain hidden file, which the scan leaves out.
constexpr int plainHiddenFile = filesystem::Hidden | filesystem::Archive;

bool isListable(const QString& path)
{
    if (!IsExistingFile(path))
        return false;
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

    for (const QString& entry : std::as_const(folders)) {
        const QString here = entry.chopped(1);
        QStringList found;
        for (const QString& name : ListFolderFiles(here, pattern)) {
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = here + separator + name;
            if (isListable(path))
                found.append(CollapseBackslashes(path));
        }
        list.append(found);
        letEventsRun();
    }
}

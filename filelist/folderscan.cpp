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

LinksNotFollowed AddFolderFiles(const QString& folder, const QString& pattern, FileListModel& list,
    Messages& messages, const ResultsFolder& results)
{
    const QChar separator = separatorOf(nativePathStyle);
    const auto resultsFolder
        = results.folder.isEmpty() ? std::nullopt : filesystem::identityOf(results.folder);
    const bool resultsAtTop = resultsFolder && resultsFolder == filesystem::identityOf(folder);
    QStringList folders { folder + separator };
    EnteredFolders entered
        = resultsFolder && !resultsAtTop ? EnteredFolders(*resultsFolder) : EnteredFolders();
    GetSubDirectories2016(folders, true, entered, messages);

    LinksNotFollowed notFollowed;
    for (const QString& link : entered.folderLinksNotFollowed())
        notFollowed.folders.append(CollapseBackslashes(link));

    // Found files reach the list at most ten times a second: every insertion makes the list
    // lay out all its rows again, and a tree of many small folders would spend its time there.
    QStringList found, links;
    QElapsedTimer sinceAppend;
    sinceAppend.start();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString here = folders.at(i).chopped(1);
        // Only the top can be the results folder: below it, that folder is never entered.
        const bool amongResults
            = resultsAtTop && (i == 0 || results.mirrored) && !results.nameEnding.isEmpty();
        links.clear();
        for (const QString& name : ListFolderFiles(here, pattern, &links)) {
            if (name.startsWith(QLatin1Char('~'))
                || (amongResults && name.endsWith(results.nameEnding)))
                continue;
            const QString path = here + separator + name;
            if (isListable(path, name))
                found.append(CollapseBackslashes(path));
        }
        for (const QString& name : std::as_const(links)) {
            if (!name.startsWith(QLatin1Char('~')))
                notFollowed.files.append(CollapseBackslashes(here + separator + name));
        }
        if (sinceAppend.elapsed() >= appendInterval) {
            list.append(found);
            found.clear();
            sinceAppend.restart();
        }
        letEventsRun();
    }
    list.append(found);
    return notFollowed;
}

/*
 * Walks a folder tree for the file list. GetSubDirectories2016 goes through folders by index while
 * entries may be removed, gathers the subfolders it lists into found, recurses into found, then
 * appends what remains of found. Entering goes through each folder's file-system identity, so no
 * folder is listed twice, and links not followed are noted in EnteredFolders. ListFolderFiles
 * lists one folder's matching regular files. Every folder is handled in an ErrorTrap step, so a
 * failure shows the error box and the walk goes on.
 */
#include "filelist/addfolder.h"

#include "core/errortrap.h"
#include "filelist/wildcard.h"
#include "files/pathhelpers.h"
#include "platform/events.h"
#include "platform/pathbytes.h"

namespace {
const QString location
    = QStringLiteral("in UlvenbyTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
constexpr qsizetype pathBound = 4096; // bytes, the terminating NUL included
// Only these exact words keep a folder out: Hidden|Directory alone matches neither, so such a
// folder is entered.
constexpr int hiddenSystemFolder = filesystem::Hidden | filesystem::System | filesystem::Directory;
constexpr int hiddenSystemFolderLink = hiddenSystemFolder | filesystem::ReparsePoint;

// Hidden folders are not entered; the root is, whatever its attributes say.
bool mayEnter(const QString& folder, int word)
{
    return filesystem::isRootFolder(folder)
        || (word != hiddenSystemFolder && word != hiddenSystemFolderLink);
}

// Removes the first entry equal to folder, keeping the loop index i on the entry it was at.
void removeFirst(QStringList& folders, const QString& folder, qsizetype& i)
{
    // indexOf finds the first equal entry, which may lie before i. For a removal at or before i, i
    // steps back one, so the loop's ++i lands on the entry that moved into its place.
    const qsizetype at = folders.indexOf(folder);
    if (at < 0)
        return;
    folders.removeAt(at);
    if (at <= i)
        --i;
}
}

bool EnteredFolders::enter(const QString& folder)
{
    const auto identity = filesystem::identityOf(folder);
    // An unidentifiable folder gives false; otherwise insert's flag is false for an identity
    // already present, including the left-out one.
    return identity && m_entered.insert(*identity).second;
}

void GetSubDirectories2016(
    QStringList& folders, bool recurse, EnteredFolders& entered, Messages& messages)
{
    ErrorTrap trap(messages, location);
    const QChar separator = separatorOf(nativePathStyle);
    QStringList found;

    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString folder = folders.at(i);
        bool gone = false;
        trap.step(100, [&] {
            // A path of 4096 bytes or more would not fit with its NUL; it is skipped but stays in
            // folders.
            if (!IsFolder(folder) || pathToBytes(folder).size() >= pathBound)
                return;
            letEventsRun();
            const auto word = filesystem::attributeWord(folder);
            // No attribute word means the folder could not be read, and it is removed from
            // folders.
            if (!word) {
                gone = true;
                return;
            }
            if (!mayEnter(folder, *word))
                return;
            // A folder reached a second time, for example through a link, is removed so its
            // subfolders are not gathered again.
            if (!entered.enter(folder)) {
                gone = true;
                return;
            }
            const filesystem::Listing listing = filesystem::listFolder(folder);
            for (const filesystem::Entry& entry : listing.entries) {
                const bool notFollowed = entry.kind == filesystem::Entry::FolderLinkNotFollowed;
                if (entry.kind != filesystem::Entry::Folder && !notFollowed)
                    continue;
                letEventsRun();
                // Names holding a control character or "?" are neither gathered nor noted.
                if (HasUnsafeChars(entry.name) || entry.name.contains(QLatin1Char('?')))
                    continue;
                if (!notFollowed)
                    found.append(folder + entry.name + separator);
                else if (!entry.name.startsWith(QLatin1Char('.')))
                    entered.noteNotFollowed(folder + entry.name);
            }
            // Subfolders listed before the error stay in found; the folder itself is removed.
            gone = listing.error == filesystem::ListError::AccessDenied
                || listing.error == filesystem::ListError::NotFound;
        });
        if (gone)
            removeFirst(folders, folder, i);
    }

    // Recursing into found before appending it lets the deeper call add lower levels to found and
    // drop its unreadable or repeated entries. The result is level by level.
    if (recurse && !found.isEmpty())
        trap.step(102, [&] { GetSubDirectories2016(found, true, entered, messages); });

    for (const QString& folder : std::as_const(found)) {
        trap.step(104, [&] {
            if (!IsFolder(folder))
                return;
            letEventsRun();
            const auto word = filesystem::attributeWord(folder);
            // Each gathered folder is checked again before it joins folders; one gone since
            // listing is left out.
            if (word && mayEnter(folder, *word))
                folders.append(folder);
        });
    }
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern, QStringList* notFollowed)
{
    const QChar separator = separatorOf(nativePathStyle);
    // Names are appended to a prefix ending in the separator, so "/a" and "/a/" list alike.
    const QString prefix = folder.endsWith(separator) ? folder : folder + separator;
    const WildcardPattern wildcard(pattern);

    // Room for 100 names, grown by 50 at a time and cut to the count at the end.
    qsizetype room = 100;
    QStringList names;
    names.reserve(room);
    for (const filesystem::Entry& entry : filesystem::listFolder(prefix).entries) {
        // A File entry is a regular file, links followed: the IsExistingFile test, made while
        // listing.
        if (entry.kind == filesystem::Entry::FileLinkNotFollowed && notFollowed
            && wildcard.matches(entry.name))
            notFollowed->append(entry.name);
        if (entry.kind != filesystem::Entry::File || !wildcard.matches(entry.name))
            continue;
        // Capacity grows 100, 150, 200 and so on; squeeze trims it to the count at the end.
        if (names.size() == room) {
            room += 50;
            names.reserve(room);
        }
        names.append(entry.name);
    }
    names.squeeze();
    return names;
}

bool HasUnsafeChars(const QString& name)
{
    for (QChar c : name) {
        const char16_t code = c.unicode();
        // A tab (9) or U+0085 gives true; "é" (233) passes.
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
    }
    return false;
}

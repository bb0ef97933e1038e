#pragma once

#include "platform/filesystem.h"

#include <QString>
#include <QStringList>
#include <set>

class Messages;

// The real folders one scan has entered. A folder reached again (two links to it, or a link
// back to one of its parents) is not entered a second time, so nothing is listed twice and a
// link loop ends. A folder left out from the start (where the results go) is never entered.
class EnteredFolders {
public:
    EnteredFolders() = default;
    explicit EnteredFolders(const filesystem::Identity& leftOut) { m_entered.insert(leftOut); }

    // True the first time the folder is entered; false when it was entered before or cannot
    // be identified.
    bool enter(const QString& folder);

    // The links to folders that the scan found and did not follow (filesystem::Entry), each as
    // folder + name; hidden ones, which would not be entered anyway, are not noted.
    const QStringList& folderLinksNotFollowed() const { return m_notFollowed; }
    void noteNotFollowed(const QString& link) { m_notFollowed.append(link); }

private:
    std::set<filesystem::Identity> m_entered;
    QStringList m_notFollowed;
};

// Appends to folders (each ending with a separator) every subfolder of its entries, with
// recurse all levels of them, level by level. Hidden folders are neither listed nor entered,
// except the root. An entry that cannot be listed (access denied, gone) or was entered before
// is removed from folders.
void GetSubDirectories2016(
    QStringList& folders, bool recurse, EnteredFolders& entered, Messages& messages);

// The names (without folder) of the files in folder that match the wildcard pattern, hidden
// files included, folders never, in the file system's order. Empty when there are none or the
// folder cannot be listed. With notFollowed, the matching names of file links that are not
// followed (filesystem::Entry) are appended to it.
QStringList ListFolderFiles(
    const QString& folder, const QString& pattern, QStringList* notFollowed = nullptr);

// True when the name holds a control character (below 32 or 127 to 159) or "?".
bool HasUnsafeChars(const QString& name);

#pragma once

#include "files/filedescriptor.h"
#include "files/fileidentity.h"

#include <QByteArray>
#include <QString>

// A folder and one entry of it, as seen at one moment.
struct EntrySnapshot {
    // Its device and inode only: a folder's size and time change with every file made in it.
    FileIdentity folder;
    EntryState entry;
    bool operator==(const EntrySnapshot&) const = default;
};

// Where a file is written: the handle of its folder and one entry name of that folder. Every
// later step works through the handle, so nothing resolved afterwards can lead the write
// elsewhere.
class Destination {
public:
    enum class LastName {
        Followed, // the path's links are all resolved: the entry is the file the path leads to
        AsIs, // only the folder's path is resolved; the last name is the entry, never followed
    };
    // Opens the folder of path. Not open when the folder cannot be reached (or, following, when
    // the path leads nowhere). With a base (an output folder, only with AsIs), path lies below
    // it and every folder of path below base is entered without following a link
    // (openFolderBelow); errno then says why the folder is not open.
    Destination(const QString& path, LastName lastName, const QString& base = QString());

    bool isOpen() const { return m_folder.isOpen(); }
    int folder() const { return m_folder.get(); }
    const QByteArray& folderPath() const { return m_folderPath; } // absolute, free of links
    const QByteArray& name() const { return m_name; }
    // The folder and its entry as they are now.
    EntrySnapshot snapshot() const;

private:
    FileDescriptor m_folder;
    QByteArray m_folderPath, m_name;
};

// The snapshot of a path's folder and entry now; an unknown entry when it cannot be reached.
EntrySnapshot snapshotOf(
    const QString& path, Destination::LastName lastName, const QString& base = QString());

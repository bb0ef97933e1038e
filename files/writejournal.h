#pragma once

#include <QByteArray>
#include <QString>

// Where a process notes the temporary files it creates beside destinations, before creating
// each, so that a later start can remove what a killed process left in the user's folders. One
// journal per process in the user's state folder ($XDG_STATE_HOME/velmora, or
// ~/.local/state/velmora), private to the user; each entry is an absolute path ending in a NUL
// byte, since a path may hold any other byte.
class WriteJournal {
public:
    // This process's journal.
    WriteJournal();
    explicit WriteJournal(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }
    // Appends the temporary file's absolute path (in the file system's encoding); false when it
    // is not an absolute path to a temporary name of the writer, or when the journal cannot be
    // written (then the file must not be made).
    bool note(const QByteArray& temporary) const;
    // Drops the journal once everything it names is gone: renamed into place or removed.
    void close() const;

    // The folder of every journal of this user.
    static QString folder();
    // Removes the journals of processes that are gone, and each file they name that still
    // exists as a regular file of this user under the writer's temporary name. Any other line
    // (a relative path, a path with "." or ".." steps, a name that is not exactly a temporary
    // name, such as one ending in a line break) is ignored.
    static void removeStale();
    // The same for one journal's entries.
    static void removeLeftovers(const QString& journal);

private:
    QString m_path;
};

#pragma once

#include "files/filedescriptor.h"

#include <QByteArray>
#include <QString>
#include <mutex>

// Where a run notes the temporary files it creates beside destinations, before creating each,
// so that a later start can remove what a killed run left in the user's folders. One journal per
// run in the user's state folder ($XDG_STATE_HOME/velmora, or ~/.local/state/velmora), private
// to the user; each entry is an absolute path ending in a NUL byte, since a path may hold any
// other byte.
//
// A journal is named by its host (the machine's id and its host name), its process and a random
// tail, and its run holds a lock on it for as long as it is open. Only a start on the same host
// that finds the lock free treats it as left by a killed run: a journal of a live run (in another
// process id namespace, say) or of another host sharing the home folder is never touched.
//
// The journal is a help for clean-up, never a condition for writing: when it cannot be kept (no
// home folder, a full or read-only state folder, one that belongs to another user) the run
// writes without it, and isOpen() and problem() say so.
class WriteJournal {
public:
    // Opens a new journal for this run, locked until close().
    WriteJournal();
    ~WriteJournal(); // close()
    WriteJournal(const WriteJournal&) = delete;
    WriteJournal& operator=(const WriteJournal&) = delete;

    // True while the journal notes what the run makes.
    bool isOpen() const;
    // Why no journal is kept (could not be made, or a note could not be written), in the system's
    // words; empty while one is.
    QString problem() const;
    const QString& path() const { return m_path; }
    // Appends the temporary file's absolute path (in the file system's encoding). False only when
    // it is not an absolute path to a temporary name of the writer: then the file must not be
    // made. When the journal cannot be written the file is made all the same, unnoted, and the
    // journal is no longer kept.
    bool note(const QByteArray& temporary) const;
    // Drops the journal once everything it names is gone (renamed into place or removed), and
    // its lock.
    void close();

    // The folder of every journal of this user.
    static QString folder();
    // Removes the journals of this host whose runs are gone, and each file they name that still
    // exists as a regular file of this user under the writer's temporary name. Any other line (a
    // relative path, a path with "." or ".." steps, a name that is not exactly a temporary name,
    // such as one ending in a line break, an entry cut short) is ignored.
    static void removeStale();

private:
    QString m_path;
    mutable std::mutex m_mutex; // note() runs on a writing thread
    FileDescriptor m_file;
    mutable QString m_problem;
};

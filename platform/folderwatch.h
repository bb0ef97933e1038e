#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <sys/types.h>

// Folders watched through one inotify descriptor, each on its own (a tree is watched by
// watching each of its folders). Events are read by the event loop and come out as signals with
// the path they concern. A folder reached by two paths is watched once, under the first.
class FolderWatch final : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;

    // 0 when inotify could be opened, otherwise its errno.
    int openError() const { return m_openError; }
    // Starts watching the folder: 0, or the errno (ENOSPC: the user's watch limit is reached,
    // ENOTDIR, ENOENT, EACCES...). followLink false: a folder that is a link is not watched.
    int watch(const QString& folder, bool followLink);
    bool isWatched(const QString& folder) const { return m_byPath.contains(folder); }
    // Stops watching the folder and every folder below it.
    void forgetTree(const QString& folder);
    qsizetype count() const { return m_byPath.size(); }

    // The user's limit of inotify watches, as the system sets it (0 when it cannot be read).
    static int watchLimit();
    // True when a process has the file open for writing. Answered with a read lease, which the
    // kernel grants only while no one has the file open for writing; where no lease may be taken
    // (another user's file) the answer is false.
    static bool isOpenForWriting(const QString& path);

signals:
    // The file was closed after writing, or moved into a watched folder.
    void fileClosed(const QString& path);
    // The file was written to: it is open for writing again.
    void fileWritten(const QString& path);
    // The file was removed or moved out.
    void fileRemoved(const QString& path);
    // A folder was made, or moved into a watched folder.
    void folderAdded(const QString& path);
    // A watched folder went (removed, moved away, its file system unmounted): no longer watched.
    void folderLost(const QString& path);
    // Events were lost: the kernel's queue was full.
    void overflowed();

private:
    void readEvents();
    void handle(const char* buffer, ssize_t length);
    void drop(int descriptor);

    int m_fd = -1;
    int m_openError = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_byDescriptor;
    QMap<QString, int> m_byPath; // sorted, so that a folder's tree is one range
};

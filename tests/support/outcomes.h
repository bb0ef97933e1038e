#pragma once

#include "support/jpegfixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// What the hostile-input and fault tests look at after a run.
namespace outcomes {
// Identity and first bytes of a file, enough to tell an untouched original from anything that
// replaced it without reading a 2 GiB file.
struct Mark {
    bool exists = false;
    qint64 size = 0, inode = 0, modified = 0;
    unsigned mode = 0;
    QByteArray head;
    bool operator==(const Mark&) const = default;
};
Mark markOf(const QString& path);

// Files below folder (links not followed) whose names are the atomic writer's temporary names.
QStringList temporariesIn(const QString& folder);
// What a run could have left in a temporary folder: anything with the program's name, or the
// old scratch names. A run writes nothing there at all.
QStringList runFilesIn(const QString& tempFolder);
// The write journals in a state folder ($XDG_STATE_HOME), left by runs that did not end.
QStringList journalsIn(const QString& stateHome);
// Every entry directly in folder, hidden ones included.
QStringList entriesOf(const QString& folder);
// The result's name for a source's file name in "Save results to this folder:" mode.
QString reducedName(const QString& fileName);
// The messages a runchild process printed.
QStringList childMessages(const QByteArray& output);
bool sameSegments(const QList<fixtures::JpegMarker>& a, const QList<fixtures::JpegMarker>& b);
// A reduction of source: decodes cleanly to the source's size, with the source's segments.
bool isReductionOf(const QByteArray& result, const QByteArray& source);

// Ends the test program when a step has not finished by the deadline, naming the step: a hang
// must fail the test, not stall it. Generous: it catches hangs, it does not time anything.
class Deadline {
public:
    Deadline(int seconds, const QString& what);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};
}

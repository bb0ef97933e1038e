#pragma once

#include "reduce/reducefile.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <map>

class RunFolder;

// Reduces the next files of a run on all cores while the window thread shows them one by one
// in list order. A job is keyed by its row and by the source path and quality it was started
// with; the run takes a row's result only when both still hold when that row begins, so an
// entry moved, removed or requalified meanwhile is reduced afresh and never with another
// entry's path.
class LookAhead {
public:
    struct Job {
        QString source;
        int quality = 0;
        bool operator==(const Job&) const = default;
    };

    LookAhead(const RunFolder& folder, int workers);
    ~LookAhead(); // cancels what has not started and waits for the rest

    int workers() const { return m_pool.maxThreadCount(); }
    // Starts the job for row unless the same job is already there.
    void schedule(int row, const Job& job);
    // The job's result, started now when it was not scheduled as it is.
    QFuture<FileResult> take(int row, const Job& job);
    // Drops the jobs that read this path: the run has just written it.
    void forgetSource(const QString& path);

private:
    QFuture<FileResult> start(int row, const Job& job);

    const RunFolder& m_folder;
    QThreadPool m_pool;
    std::map<int, std::pair<Job, QFuture<FileResult>>> m_jobs;
    int m_nextFolder = 0;
};

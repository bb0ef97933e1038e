#pragma once

#include "run/memorybudget.h"
#include "run/reducefile.h"
#include "run/workerthreads.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Reduces the next files of a run on all cores while the window thread shows them one by one
// in list order. A job is keyed by its row and by the source path and options it was started
// with; the run takes a row's result only when both still hold when that row begins, so an
// entry moved, removed or requalified meanwhile is reduced afresh and never with another
// entry's path.
//
// Every worker always has a file to work on: whenever a job ends, the next rows are started,
// up to `reach()` rows past the one the window thread is at. A large picture at the head of the
// list thus never leaves the other cores idle once the few files after it are done. Keeping the
// workers busy costs the same whatever their number: each file is started once, and nothing
// is counted over again.
class LookAhead {
public:
    struct Job {
        QString source;
        jpeg::Options options;
        bool operator==(const Job&) const = default;
    };
    // The job for a row as the list and the options stand now; nothing past the list's end.
    using JobFor = std::function<std::optional<Job>(int row)>;

    // The workers share memoryBudget bytes for the pictures they hold at once.
    LookAhead(int workers, qint64 memoryBudget, JobFor jobFor);
    ~LookAhead(); // cancels what has not started, ends waits for memory, waits for the rest

    // The workers running: fewer than asked for when the system refused threads. With none,
    // each row is reduced on the window thread when it is taken, and nothing ahead.
    int workers() const { return m_threads.count(); }
    // Why the system refused threads, in its words; empty when it did not.
    const QString& shortfall() const { return m_threads.shortfall(); }
    const MemoryBudget& memoryBudget() const { return m_budget; }
    // How far past the current row files are reduced ahead. Finished results are only the
    // encoded bytes, so this costs little memory; it bounds the work lost when the list or the
    // quality changes during the run.
    int reach() const { return 8 * workers(); }
    // The row's result, started now when it was not started as it is. The rows after it are
    // started as the workers free up.
    QFuture<FileResult> take(int row, const Job& job);
    // Drops the jobs that read this path: the run has just written it.
    void forgetSource(const QString& path);

private:
    struct Started {
        Job job;
        QString path; // job.source, cleaned once
        QFuture<FileResult> future;
        std::unique_ptr<QFutureWatcher<FileResult>> watcher; // calls fill() when it ends
    };
    Started start(const Job& job, WorkerThreads::Place place);
    // Starts the next rows until every worker has a job waiting or running.
    void fill();

    JobFor m_jobFor;
    MemoryBudget m_budget;
    // One codec a worker thread (one when there are none), reused from file to file.
    std::vector<std::unique_ptr<jpeg::Codec>> m_codecs;
    // After the budget and the codecs: its workers use them until they are joined.
    WorkerThreads m_threads;
    std::map<int, Started> m_jobs;
    int m_head = -1; // the row the window thread took last
    // Every row after m_head and before m_next has a job in m_jobs.
    int m_next = 0;
    QFuture<FileResult> m_headWork;
};

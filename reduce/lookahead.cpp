/*
 * Keeps at most one future per row in an ordered map, each paired with the job it was started for,
 * on a private pool sized to the worker count. schedule starts or replaces a row's job. take
 * cancels the rows before it and hands over the row's future. forgetSource drops jobs that read a
 * path the run has just written.
 */
#include "reduce/lookahead.h"

#include "reduce/runfolder.h"

#include <QtConcurrent>

LookAhead::LookAhead(const RunFolder& folder, int workers)
    : m_folder(folder)
{
    m_pool.setMaxThreadCount(std::max(1, workers));
}

LookAhead::~LookAhead()
{
    for (auto& [row, job] : m_jobs)
        job.second.cancel();
    // Cancelling only stops jobs still queued; waitForDone lets running ones finish before the
    // pool goes away.
    m_pool.waitForDone();
}

QFuture<FileResult> LookAhead::start(int, const Job& job)
{
    // Each job gets a folder of its own, so workers never share temp.nef or temp.jpg.
    const QString folder = m_folder.jobFolder(m_nextFolder++);
    return QtConcurrent::run(&m_pool, [job, folder] {
        FileResult result = reduceFile(job.source, job.quality, folder);
        // The job folder is removed whether the reduce succeeded or not.
        QDir(folder).removeRecursively();
        return result;
    });
}

void LookAhead::schedule(int row, const Job& job)
{
    auto found = m_jobs.find(row);
    if (found != m_jobs.end()) {
        if (found->second.first == job)
            return;
        // A different job for the same row, for example quality 75 changed to 60, replaces the old
        // one.
        found->second.second.cancel();
        m_jobs.erase(found);
    }
    m_jobs.emplace(row, std::make_pair(job, start(row, job)));
}

QFuture<FileResult> LookAhead::take(int row, const Job& job)
{
    // Rows before this one are done with; what was started for them is no longer wanted.
    for (auto it = m_jobs.begin(); it != m_jobs.end() && it->first < row;) {
        it->second.second.cancel();
        it = m_jobs.erase(it);
    }
    schedule(row, job);
    // schedule has just left an entry for row, so found is valid; erasing it hands the future to
    // the caller alone.
    auto found = m_jobs.find(row);
    QFuture<FileResult> future = found->second.second;
    m_jobs.erase(found);
    return future;
}

void LookAhead::forgetSource(const QString& path)
{
    const QString written = QDir::cleanPath(path);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (QDir::cleanPath(it->second.first.source) == written) {
            it->second.second.cancel();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

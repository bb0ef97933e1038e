#include "run/lookahead.h"

#include <QDir>
#include <QtConcurrent>

LookAhead::LookAhead(int workers, qint64 memoryBudget, JobFor jobFor)
    : m_jobFor(std::move(jobFor))
    , m_budget(memoryBudget)
{
    m_pool.setMaxThreadCount(std::max(1, workers));
}

LookAhead::~LookAhead()
{
    for (auto& [row, started] : m_jobs)
        started.future.cancel();
    m_jobs.clear();
    m_budget.abandon();
    m_pool.waitForDone();
}

LookAhead::Started LookAhead::start(const Job& job, int priority)
{
    Started started { job,
        QtConcurrent::task([this, job] {
            return reduceFile(job.source, job.quality, job.lossless, job.strip, &m_budget);
        })
            .onThreadPool(m_pool)
            .withPriority(priority)
            .spawn(),
        std::make_unique<QFutureWatcher<FileResult>>() };
    QObject::connect(started.watcher.get(), &QFutureWatcherBase::finished, started.watcher.get(),
        [this] { fill(); });
    started.watcher->setFuture(started.future);
    return started;
}

int LookAhead::unfinished() const
{
    int count = m_headWork.isFinished() ? 0 : 1;
    for (const auto& [row, started] : m_jobs)
        count += started.future.isFinished() ? 0 : 1;
    return count;
}

void LookAhead::fill()
{
    // One job more than there are workers, so a worker that finishes finds the next one queued
    // even while the window thread is busy.
    for (int row = m_head + 1; row <= m_head + reach() && unfinished() <= workers(); ++row) {
        if (m_jobs.contains(row))
            continue;
        const std::optional<Job> job = m_jobFor(row);
        if (!job)
            return;
        m_jobs.emplace(row, start(*job, 0));
    }
}

QFuture<FileResult> LookAhead::take(int row, const Job& job)
{
    // Rows before this one are done with; what was started for them is no longer wanted.
    std::optional<QFuture<FileResult>> found;
    for (auto it = m_jobs.begin(); it != m_jobs.end() && it->first <= row;) {
        if (it->first == row && it->second.job == job)
            found = it->second.future;
        else
            it->second.future.cancel();
        it = m_jobs.erase(it);
    }
    // The row the window thread waits for goes before every file queued ahead of it.
    m_headWork = found ? *found : start(job, 1).future;
    m_head = row;
    fill();
    return m_headWork;
}

void LookAhead::forgetSource(const QString& path)
{
    const QString written = QDir::cleanPath(path);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (QDir::cleanPath(it->second.job.source) == written) {
            it->second.future.cancel();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

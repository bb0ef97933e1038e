#include "run/lookahead.h"

#include <QDir>

LookAhead::LookAhead(int workers, qint64 memoryBudget, JobFor jobFor)
    : m_jobFor(std::move(jobFor))
    , m_budget(memoryBudget)
    , m_threads(std::max(1, workers))
{
    m_codecs.resize(std::size_t(std::max(1, m_threads.count())));
    for (auto& codec : m_codecs)
        codec = std::make_unique<jpeg::Codec>();
}

LookAhead::~LookAhead()
{
    for (auto& [row, started] : m_jobs)
        started.future.cancel();
    m_jobs.clear();
    m_budget.abandon();
}

LookAhead::Started LookAhead::start(const Job& job, WorkerThreads::Place place)
{
    Started started { job, QDir::cleanPath(job.source),
        m_threads.run<FileResult>(
            [this, job](int worker) {
                return reduceFile(
                    *m_codecs[std::size_t(worker)], job.source, job.options, &m_budget);
            },
            place),
        std::make_unique<QFutureWatcher<FileResult>>() };
    QObject::connect(started.watcher.get(), &QFutureWatcherBase::finished, started.watcher.get(),
        [this] { fill(); });
    started.watcher->setFuture(started.future);
    return started;
}

void LookAhead::fill()
{
    if (workers() == 0)
        return;
    // One job more than there are workers, so a worker that finishes finds the next one queued
    // even while the window thread is busy.
    for (m_next = std::max(m_next, m_head + 1);
         m_next <= m_head + reach() && m_threads.pending() <= workers(); ++m_next) {
        if (m_jobs.contains(m_next))
            continue;
        const std::optional<Job> job = m_jobFor(m_next);
        if (!job)
            return;
        m_jobs.emplace(m_next, start(*job, WorkerThreads::Place::Last));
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
    m_headWork = found ? *found : start(job, WorkerThreads::Place::First).future;
    m_head = row;
    fill();
    return m_headWork;
}

void LookAhead::forgetSource(const QString& path)
{
    const QString written = QDir::cleanPath(path);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->second.path == written) {
            it->second.future.cancel();
            m_next = std::min(m_next, it->first);
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A run's threads, all started when the set is made. Qt's thread pool starts its threads one by
// one as work comes, and when the system refuses one (a process limit, an address-space limit)
// it keeps the task it meant for that thread without ever running it and counts the thread as
// busy for good: the run waits forever, and so does the pool's destructor. Here a refused thread
// is known at once and the set is just smaller; with no thread at all, each task runs on the
// thread that hands it in.
class WorkerThreads {
public:
    // Starts up to count threads.
    explicit WorkerThreads(int count);
    // Drops the tasks not begun (their futures end cancelled) and waits for those running.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    int count() const { return int(m_threads.size()); }
    // Why fewer threads than asked for are running, in the system's words; empty when all are.
    const QString& shortfall() const { return m_shortfall; }
    // Tasks handed in and not yet over: waiting or running.
    int pending() const { return m_pending.load(); }

    enum class Place { Last, First };
    // Runs task on the next free thread; First goes before every task waiting. The task is given
    // the thread's index, 0 to count() - 1 (0 when it runs here), so that what a thread keeps
    // for its tasks can be held beside the set, one a thread.
    void start(std::function<void(int worker)> task, Place place = Place::Last);
    // The same with a result. Work whose future is cancelled before it begins is never run.
    template <typename T>
    QFuture<T> run(std::function<T(int worker)> work, Place place = Place::Last)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start(); // running from now on, as a future of Qt's pool is
        start(
            [promise, work = std::move(work)](int worker) {
                try {
                    if (!promise->isCanceled())
                        promise->addResult(work(worker));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            place);
        return future;
    }

private:
    void work(int worker);

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void(int worker)>> m_tasks;
    bool m_stopping = false;
    std::atomic<int> m_pending { 0 };
    std::vector<std::thread> m_threads;
    QString m_shortfall;
};

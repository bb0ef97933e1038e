/*
 * A fixed pool of threads that share one deque of tasks under one mutex. start() puts a task at
 * the front or the back and wakes one worker, and each worker pops tasks until the pool stops.
 * When no thread could be made, start() runs the task at once on the caller's thread.
 */
#include "run/workerthreads.h"

#include <system_error>

WorkerThreads::WorkerThreads(int count)
{
    m_threads.reserve(std::size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this, i] { work(i); });
        } catch (const std::system_error& error) {
            m_shortfall = QString::fromLocal8Bit(error.code().message());
            break;
        }
    }
}

WorkerThreads::~WorkerThreads()
{
    std::deque<std::function<void(int worker)>> dropped;
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_tasks);
    }
    m_ready.notify_all();
    // Outside the lock: a dropped task's promise ends its future as it goes.
    dropped.clear();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerThreads::start(std::function<void(int worker)> task, Place place)
{
    ++m_pending;
    if (m_threads.empty()) {
        task(0);
        --m_pending;
        return;
    }
    {
        const std::scoped_lock lock(m_mutex);
        if (place == Place::First)
            m_tasks.push_front(std::move(task));
        else
            m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void WorkerThreads::work(int worker)
{
    for (;;) {
        std::function<void(int worker)> task;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Stopping wins over any queued task. The destructor has already emptied the queue, so
            // no task is run after that.
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task(worker);
        task = nullptr;
        --m_pending;
    }
}

/*
 * Tracks the bytes the workers hold under one mutex: acquire blocks on the wait condition until a
 * request fits, and release and abandon wake every waiter to check again.
 */
#include "run/memorybudget.h"

#include <unistd.h>

MemoryBudget::MemoryBudget(qint64 bytes)
    : m_total(bytes)
{
}

qint64 MemoryBudget::forThisMachine()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return qint64(2) << 30; // unknown: as on a machine of 4 GB
    return qint64(pages) * pageSize / 2;
}

qint64 MemoryBudget::held() const
{
    const QMutexLocker lock(&m_mutex);
    return m_held;
}

MemoryBudget::Grant MemoryBudget::acquire(qint64 bytes)
{
    // A request above the whole total could never fit, so it is refused without waiting.
    if (bytes > m_total)
        return Grant::TooLarge;
    QMutexLocker lock(&m_mutex);
    // The loop checks again after each wake, since another waiter may take the freed bytes first.
    while (!m_abandoned && m_held + bytes > m_total)
        m_released.wait(&m_mutex);
    if (m_abandoned)
        return Grant::Abandoned;
    m_held += bytes;
    return Grant::Held;
}

void MemoryBudget::release(qint64 bytes)
{
    const QMutexLocker lock(&m_mutex);
    m_held -= bytes;
    m_released.wakeAll();
}

void MemoryBudget::abandon()
{
    const QMutexLocker lock(&m_mutex);
    m_abandoned = true;
    m_released.wakeAll();
}

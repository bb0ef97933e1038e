#pragma once

#include <QMutex>
#include <QWaitCondition>
#include <QtGlobal>

// The memory a run's workers may use at once for the pictures they reduce. A picture of
// hundreds of megapixels needs gigabytes; one worker per core, each with such a picture, would
// need that many times more than the machine has. A worker takes a picture's share before
// decoding it, waiting while the others hold too much, and gives it back when done.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 bytes);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Half of the machine's physical memory: the rest is the system's, the program's own and
    // the other programs'.
    static qint64 forThisMachine();

    qint64 total() const { return m_total; }
    qint64 held() const;

    enum class Grant {
        Held, // the bytes are held until release()
        TooLarge, // more than the whole budget: waiting would never end
        Abandoned, // the run is over
    };
    // Waits until the bytes fit beside what is held, then holds them.
    Grant acquire(qint64 bytes);
    void release(qint64 bytes);
    // Ends every wait, present and future, with Abandoned.
    void abandon();

private:
    const qint64 m_total;
    mutable QMutex m_mutex;
    QWaitCondition m_released;
    qint64 m_held = 0;
    bool m_abandoned = false;
};

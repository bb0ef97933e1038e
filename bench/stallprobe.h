#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

// Measures how long the thread's event loop goes without handling events: a short timer that
// notes the longest gap between two of its ticks, and what the run showed when it began.
class StallProbe {
public:
    explicit StallProbe(std::function<QString()> whatIsShown, int intervalMs = 5)
        : m_whatIsShown(std::move(whatIsShown))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_shownAtLast = m_whatIsShown();
        m_timer.start();
    }
    void stop()
    {
        tick(); // a stall that lasted to the end counts too
        m_timer.stop();
    }
    double longestGapMs() const { return double(m_longest) / 1e6; }
    QString shownBeforeLongestGap() const { return m_shownBeforeLongest; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_shownBeforeLongest = m_shownAtLast;
        }
        m_last = now;
        m_shownAtLast = m_whatIsShown();
    }

    std::function<QString()> m_whatIsShown;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    QString m_shownAtLast;
    QString m_shownBeforeLongest;
};

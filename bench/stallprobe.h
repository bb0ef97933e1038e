#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

// Measures how long the thread's event loop goes without handling events: a short timer that
// notes the longest gap between two of its ticks, what the run showed when it began, and how
// the gap splits into the thread's own work and waiting for a CPU held by other threads (the
// kernel's per-thread scheduler figures), the rest being sleeps and blocking calls.
class StallProbe {
public:
    explicit StallProbe(std::function<QString()> whatIsShown, int intervalMs = 5);
    void start();
    void stop(); // a stall that lasted to the end counts too

    double longestGapMs() const { return double(m_longest.wall) / 1e6; }
    double longestGapRunningMs() const { return double(m_longest.running) / 1e6; }
    double longestGapWaitingMs() const { return double(m_longest.waiting) / 1e6; }
    QString shownBeforeLongestGap() const { return m_shownBeforeLongest; }
    // The longest gap less the time the thread waited for a CPU: the part the program itself
    // causes (its own work, and blocking calls such as disk writes), whatever else the machine
    // is doing.
    double longestOwnGapMs() const { return double(m_longestOwn) / 1e6; }

private:
    struct Moment {
        qint64 wall = 0;
        qint64 running = 0; // nanoseconds on a CPU
        qint64 waiting = 0; // nanoseconds runnable but waiting for a CPU
    };
    Moment now() const;
    void tick();

    std::function<QString()> m_whatIsShown;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Moment m_last;
    Moment m_longest;
    qint64 m_longestOwn = 0;
    QString m_shownAtLast;
    QString m_shownBeforeLongest;
};

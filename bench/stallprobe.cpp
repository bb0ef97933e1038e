/*
 * Samples the calling thread on each tick of a precise timer: wall time from its own clock, plus
 * nanoseconds run and waited for a CPU from the kernel's per-thread schedstat file. start clears
 * the figures and must come before any tick. Each tick compares its sample with the last one,
 * keeping the longest wall gap with its split and the text shown as it began, and the largest gap
 * less its wait.
 */
#include "bench/stallprobe.h"

#include <QFile>
#include <algorithm>

StallProbe::StallProbe(std::function<QString()> whatIsShown, int intervalMs)
    : m_whatIsShown(std::move(whatIsShown))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
}

void StallProbe::start()
{
    m_clock.start();
    m_last = now();
    m_longest = {};
    m_longestOwn = 0;
    m_shownAtLast = m_whatIsShown();
    m_timer.start();
}

void StallProbe::stop()
{
    tick();
    m_timer.stop();
}

StallProbe::Moment StallProbe::now() const
{
    Moment moment;
    moment.wall = m_clock.nsecsElapsed();
    // "running waiting slices" of the calling thread, in nanoseconds.
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (stats.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        // When the file cannot be read or has fewer than two fields, running and waiting stay
        // zero, so every own gap equals its wall gap.
        if (fields.size() >= 2) {
            moment.running = fields[0].toLongLong();
            moment.waiting = fields[1].toLongLong();
        }
    }
    return moment;
}

void StallProbe::tick()
{
    const Moment moment = now();
    m_longestOwn
        = std::max(m_longestOwn, (moment.wall - m_last.wall) - (moment.waiting - m_last.waiting));
    if (moment.wall - m_last.wall > m_longest.wall) {
        m_longest = { moment.wall - m_last.wall, moment.running - m_last.running,
            moment.waiting - m_last.waiting };
        m_shownBeforeLongest = m_shownAtLast;
    }
    m_last = moment;
    m_shownAtLast = m_whatIsShown();
}

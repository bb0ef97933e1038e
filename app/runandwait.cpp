/*
 * Keeps a slow step visibly alive: a 100 ms timer counts ticks and asks waitDisplayAt for the
 * host's progress text and value. start sets the text, value and entry count and resets the
 * counter; stop ends the ticking and restores the text, or the default caption when the text was
 * empty.
 */
#include "app/runandwait.h"

#include "app/runhost.h"
#include "core/conversions.h"

#include <algorithm>

WaitDisplay waitDisplayAt(int counter, const QString& text, int currentValue, int entries)
{
    WaitDisplay display { text, std::nullopt };
    // For the first 50 ticks, five seconds at the 100 ms interval, the text and value stay as
    // given.
    if (counter < 50)
        return display;
    const int waited = counter - 50;
    display.text = text + (text.isEmpty() ? QString() : QStringLiteral(", "))
        + QStringLiteral("Please wait.. ") + QString::number(waited);
    // Every 150 ticks the bar creeps by a tenth of one entry's share, capped near the next entry.
    // With 5 entries and a value of 10, the share is 20, the step 2 and the cap 28, so 150 ticks
    // into the wait the bar shows 12.
    if (waited % 150 == 0) {
        const double share = 100.0 / entries;
        const double step = double(conversions::roundHalfEven(share / 10));
        const double cap = double(conversions::roundHalfEven(share + currentValue - step));
        const double target = double(waited) / 150 * step + currentValue;
        display.value = target >= cap ? cap : target;
    }
    return display;
}

RunAndWait::RunAndWait(RunHost& host)
    : m_host(host)
{
    m_cycle.setInterval(100);
    connect(&m_cycle, &QTimer::timeout, this, [this] {
        const WaitDisplay display = waitDisplayAt(++m_counter, m_text, m_currentValue, m_entries);
        m_host.setProgress(display.value.value_or(m_host.progressValue()), display.text);
    });
}

void RunAndWait::start(const QString& text, int currentValue, int entries)
{
    m_text = text;
    m_currentValue = currentValue;
    // The count is at least 1, so 100.0 / entries never divides by zero.
    m_entries = std::max(1, entries);
    m_counter = 0;
    m_waiting = true;
    m_cycle.start();
}

void RunAndWait::stop()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_cycle.stop();
    m_host.setProgress(
        m_host.progressValue(), m_text.isEmpty() ? QStringLiteral("Progress Bar") : m_text);
}

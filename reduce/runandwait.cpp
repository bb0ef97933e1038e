/*
 * Keeps the window responsive while background work runs. A local event loop spins until the
 * future finishes. Meanwhile a 100 ms timer feeds a counter to waitDisplayAt, which turns it into
 * progress text and, every 150 ticks, a progress value.
 */
#include "reduce/runandwait.h"

#include "app/conversions.h"
#include "reduce/runhost.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

WaitDisplay waitDisplayAt(int counter, const QString& text, int currentValue, int entries)
{
    WaitDisplay display { text, std::nullopt };
    // For the first 49 ticks, about five seconds, the caller's text is shown unchanged.
    if (counter < 50)
        return display;
    const int waited = counter - 50;
    display.text = text + (text.isEmpty() ? QString() : QStringLiteral(", "))
        + QStringLiteral("Please wait.. ") + QString::number(waited);
    // With 4 entries and currentValue 25: share is 25, step is roundHalfEven(2.5) = 2, and cap is
    // 48. At waited 150 the value is 27; from waited 1800 on it stays at 48.
    if (waited % 150 == 0) {
        const double share = 100.0 / entries;
        const double step = double(conversions::roundHalfEven(share / 10));
        const double cap = double(conversions::roundHalfEven(share + currentValue - step));
        const double target = double(waited) / 150 * step + currentValue;
        display.value = target >= cap ? cap : target;
    }
    return display;
}

void RunAndWait(
    const QFuture<void>& work, RunHost& host, const QString& text, int currentValue, int entries)
{
    if (!work.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        QTimer cycle;
        int counter = 0;
        QObject::connect(&cycle, &QTimer::timeout, &loop, [&] {
            const WaitDisplay display = waitDisplayAt(++counter, text, currentValue, entries);
            host.setProgress(display.value.value_or(host.progressValue()), display.text);
        });
        watcher.setFuture(work);
        cycle.start(100);
        if (!work.isFinished())
            loop.exec();
    }
    // Puts back the caller's text without the wait counter, or the idle label when that text is
    // empty.
    host.setProgress(host.progressValue(), text.isEmpty() ? QStringLiteral("Progress Bar") : text);
}

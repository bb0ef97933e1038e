#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class RunHost;

// What the progress bar shows while a file's work goes on, after `counter` polling cycles of
// 100 ms: from the 50th cycle on a "Please wait.. " count, and every 150 cycles the bar moves
// one step towards the end of this file's share.
struct WaitDisplay {
    QString text;
    std::optional<double> value; // set only on the cycles that move the bar
};
WaitDisplay waitDisplayAt(int counter, const QString& text, int currentValue, int entries);

// Shows the wait of one file on the bar: a 100 ms timer drives the display above from start()
// until stop(), which sets the bar's text back to `text` ("Progress Bar" when it is empty).
// Nothing blocks: the window's own event loop runs the timer.
class RunAndWait final : public QObject {
public:
    explicit RunAndWait(RunHost& host);
    void start(const QString& text, int currentValue, int entries);
    // 100 ms unless a test asks for faster cycles.
    void setCycle(int milliseconds) { m_cycle.setInterval(milliseconds); }
    void stop();

private:
    RunHost& m_host;
    QTimer m_cycle;
    int m_counter = 0;
    bool m_waiting = false;
    QString m_text;
    int m_currentValue = 0;
    int m_entries = 1;
};

#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Turns SIGINT and SIGTERM into a signal on the thread that made this object: the handler only
// writes the signal's number into a pipe, which the event loop reads. A second SIGINT or SIGTERM
// ends the process at once, whatever its threads are doing.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    // Also true for a signal that came while the event loop was not running.
    bool stopped();

signals:
    void stopRequested();

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_stopped = false;
};

#pragma once

#include "app/runhost.h"
#include "app/startreducing.h"
#include "support/fakeplatform.h"
#include "support/outcomes.h"

#include <QEventLoop>
#include <QStringList>
#include <QTest>
#include <functional>

// The reduction run's window, without widgets: a list, options, a recorded progress bar.
class FakeRunHost final : public RunHost {
public:
    int entryCount() const override { return int(entries.size()); }
    QString entryText(int row) const override { return entries.at(row); }
    RunOptions controls() const override { return runOptions; }
    void setBusy(bool value) override
    {
        busy = value;
        busyChanges << value;
    }
    void setProgress(double value, const QString& text) override
    {
        progress.append({ value, text });
        if (onProgress)
            onProgress(value, text);
    }
    double progressValue() const override { return progress.isEmpty() ? 0 : progress.last().first; }
    QString progressText() const override
    {
        return progress.isEmpty() ? QStringLiteral("Progress Bar") : progress.last().second;
    }
    Messages& messages() override { return fakeMessages; }
    QString applicationTitle() const override { return QStringLiteral("Velmora"); }

    QStringList entries;
    RunOptions runOptions;
    bool busy = false;
    QList<bool> busyChanges;
    QList<QPair<double, QString>> progress;
    std::function<void(double, const QString&)> onProgress;
    FakeMessages fakeMessages;
};

// Presses "Start Reducing" and handles events until the run has shown "Done." (or refused to
// start).
inline void runToEnd(StartReducing& run)
{
    QEventLoop loop;
    QObject::connect(&run, &StartReducing::finished, &loop, &QEventLoop::quit);
    run.PushButton3_Click();
    if (run.isRunning())
        loop.exec();
}

// A run of entries at quality 75 on two workers, into outFolder or in place, to its end (a hang
// fails the test after 300 s); the boxes it showed. onProgress sees each text the bar shows.
inline QList<ShownMessage> reduceEntries(const QStringList& entries, bool inPlace,
    const QString& outFolder, const std::function<void(const QString&)>& onProgress = {})
{
    FakeRunHost host;
    host.entries = entries;
    host.runOptions = { !inPlace, inPlace, outFolder, 75 };
    if (onProgress)
        host.onProgress = [&](double, const QString& text) { onProgress(text); };
    StartReducing run(host, 2);
    const outcomes::Deadline deadline(300, QTest::currentDataTag());
    runToEnd(run);
    return host.fakeMessages.shown;
}

#pragma once

#include "reduce/runhost.h"
#include "support/fakeplatform.h"

#include <QStringList>
#include <functional>

// The reduction run's window, without widgets: a list, options, a recorded progress bar.
class FakeRunHost final : public RunHost {
public:
    int entryCount() const override { return int(entries.size()); }
    QString entryText(int row) const override { return entries.at(row); }
    RunOptions options() const override { return runOptions; }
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

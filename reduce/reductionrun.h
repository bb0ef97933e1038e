#pragma once

#include <QString>

class RunHost;

// "Start Reducing": works through the file list from top to bottom. Everything the user sees
// (progress, messages, results written to their output paths) happens on the window thread in
// list order, while the decoding and encoding of the next files runs on all cores.
class ReductionRun {
public:
    explicit ReductionRun(RunHost& host, int workers = 0); // 0: one per core

    bool isRunning() const { return m_running; }
    // The click handler. A press during a run is ignored.
    void PushButton3_Click();

    // The message for an entry that is not a picture.
    static QString invalidPictureMessage(const QString& source);

private:
    void reduceEntries();

    RunHost& m_host;
    int m_workers;
    bool m_running = false;
};

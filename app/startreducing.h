#pragma once

#include "app/runandwait.h"
#include "core/errortrap.h"
#include "run/reductionrun.h"

#include <QObject>
#include <QString>
#include <optional>

class RunHost;

// The "Start Reducing" command: checks the list and the output folder, starts the run and turns
// what it reports into the window's progress texts, message boxes and error boxes. Returns to
// the event loop at once; finished() follows "Done.".
class StartReducing final : public QObject {
    Q_OBJECT
public:
    // workers 0: one per core; memoryBudget 0: from the machine's memory.
    explicit StartReducing(RunHost& host, int workers = 0, qint64 memoryBudget = 0);
    ~StartReducing() override;

    // The run-in-progress flag: set from the press until "Done." has been acknowledged.
    bool isRunning() const { return m_running; }
    // The click handler. A press during a run is ignored.
    void PushButton3_Click();

    // The wait display's polling cycle; tests shorten it.
    void setWaitCycle(int milliseconds) { m_wait.setCycle(milliseconds); }

    // The message for an entry that is not a picture.
    static QString invalidPictureMessage(const QString& source);
    // The error box's text for a file left untouched because replacing it would not be safe:
    // it changed after it was read, it has other hard links, or its owner could not be kept.
    static QString leftAsItIsMessage(FileOutcome::Kind kind);
    // The one box of a run that cannot keep its journal of temporary files.
    static QString noJournalMessage(const QString& folder, const QString& reason);

signals:
    void finished();

private:
    class Input;
    void fileStarted(int row, const QString& source);
    void fileFinished(const FileOutcome& outcome);
    void runFinished();
    void inform(const QString& text);

    RunHost& m_host;
    std::unique_ptr<Input> m_input;
    ReductionRun m_run;
    RunAndWait m_wait;
    std::optional<ErrorTrap> m_trap;
    bool m_running = false;
};

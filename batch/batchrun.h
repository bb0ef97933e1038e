#pragma once

#include "batch/batchoptions.h"
#include "batch/batchplan.h"
#include "run/reductionrun.h"
#include "run/runinput.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <ctime>
#include <memory>

// One batch on the window's engine: the planned files reduced in list order, each reported as
// it ends (a JSON line, or a failure on standard error), a summary at the end, and the exit
// status. Stopping abandons the files in flight; nothing is left half-written.
class BatchRun final : public QObject, public RunInput {
    Q_OBJECT
public:
    BatchRun(const BatchOptions& options, QList<BatchEntry> entries, QObject* parent = nullptr);
    ~BatchRun() override;

    void start();
    void stop();
    // One round of a watch: the files' lines only, no progress bar and no summary.
    void reportFilesOnly() { m_filesOnly = true; }
    // What the run has counted so far (nothing before start()).
    RunTally tally() const { return m_run ? m_run->tally() : RunTally {}; }
    // 0: every file reduced or deliberately kept; 1: some failed; 130: stopped.
    int exitStatus() const;

    int entryCount() const override { return int(m_toReduce.size()); }
    QString entryText(int row) const override { return m_toReduce.at(row).source; }
    FileOptions options() const override;
    QString outputFor(int row, const QString& source, const FileOptions& options) const override;
    std::optional<std::array<timespec, 2>> resultTimes(int row) const override;

signals:
    // A result was written at output (a source's own bytes included).
    void resultWritten(const QString& output);
    void finished();

private:
    // A file's line: JSON, or without --json its failure (or a reason it was skipped) on
    // standard error.
    void fileFinished(const FileOutcome& outcome);
    void runFinished();
    // A line on standard error about the run as a whole.
    void note(const QString& text);
    void showProgress();
    void clearProgress();
    void summarise();

    BatchOptions m_options;
    QList<BatchEntry> m_planned;
    QList<BatchEntry> m_toReduce;
    std::vector<std::array<timespec, 2>> m_times; // each source's access and modification time
    std::unique_ptr<ReductionRun> m_run;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    bool m_progressBar = false;
    bool m_filesOnly = false;
};

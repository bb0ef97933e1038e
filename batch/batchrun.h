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
    // 0: every file reduced or deliberately kept; 1: some failed; 130: stopped.
    int exitStatus() const;

    int entryCount() const override { return int(m_toReduce.size()); }
    QString entryText(int row) const override { return m_toReduce.at(row).source; }
    FileOptions options() const override;
    QString outputFor(int row, const QString& source, const FileOptions& options) const override;
    std::optional<std::array<timespec, 2>> resultTimes(int row) const override;

signals:
    void finished();

private:
    enum class Outcome { Reduced, Kept, Skipped, Failed };
    struct Report {
        QString source, output;
        Outcome outcome = Outcome::Failed;
        qint64 bytesIn = 0, bytesOut = 0;
        int width = 0, height = 0;
        qint64 milliseconds = 0;
        int quality = 0; // the quality chosen, with --quality auto
        double lookDistance = 0; // and how far its result looks from the source
        QString message;
        bool onStandardError = false; // without --json the message goes to standard error
    };
    void fileFinished(const FileOutcome& outcome);
    void runFinished();
    // A line on standard error about the run as a whole.
    void note(const QString& text);
    void report(const Report& report);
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
    int m_reducedOrFailed = 0; // files the engine has finished
    int m_done = 0, m_reduced = 0, m_kept = 0, m_skipped = 0, m_failed = 0;
    qint64 m_bytesIn = 0, m_bytesOut = 0;
    double m_megapixels = 0;
};

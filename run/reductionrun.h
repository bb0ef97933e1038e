#pragma once

#include "files/atomicwrite.h"
#include "jpeg/codec.h"
#include "run/reducefile.h"
#include "run/runinput.h"
#include "run/workerthreads.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <utility>

class LookAhead;
class WriteJournal;

// How one file of a run ended.
struct FileOutcome {
    enum class Kind {
        Reduced, // the result is at the output path
        NotAPicture, // nothing written
        EncodeFailed, // nothing written: no encoder could write the picture
        OutOfMemory, // nothing written: the picture needs more memory than the run may use, or
                     // than the system gave
        WriteFailed, // nothing written: the output path could not be replaced, or its entry
                     // is not a regular file (a link, a folder), or it holds a file this run
                     // may not replace (FileOptions::replaceEarlierResults)
        Changed, // nothing written: the original (or the existing output) changed after it was
                 // read (or chosen), or its name now leads to another file
        HardLinks, // nothing written: the original has other hard links
        OwnerNotKept, // nothing written: the original is another user's, and this user cannot
                      // keep its owner
        MoreThanOnePicture, // nothing written: the file holds more than its picture (a motion
                            // photo's video, further pictures) that a result could not keep
        NotAJpegInPlace, // nothing written: in place only a JPEG is replaced, and this file is
                         // another format (BMP, GIF, ICO): its frames and its format would go
        // Not begun, as the caller planned (reportNotBegun()): its result is there already, or
        // it was left alone for the reason the message gives.
        Skipped,
        Refused, // not begun: the caller found it cannot be reduced as asked (the message says why)
    };
    Kind kind = Kind::Reduced;
    int row = 0;
    QString source;
    QString output; // the result's path, " (2)" and so on included where the name was taken
    // The result was not smaller and larger results were not wanted: the source's own bytes are
    // at the output (in place: the source was left untouched).
    bool sourceKept = false;
    // The reason, in plain words, when not Reduced; what was given up (the metadata), or that the
    // source was kept, when Reduced.
    QString message;
    qint64 bytesIn = 0, bytesOut = 0;
    int width = 0, height = 0;
    int quality = 0; // the quality the result was written at; 0 when re-packed or none
    qint64 milliseconds = 0; // spent reading and reducing the source, on a worker
    double lookDistance = 0; // with a look asked for: how far the result looks from its source

    bool kept() const { return kind == Kind::Reduced && sourceKept; }
};

// What the files a run reported came to.
struct RunTally {
    int reduced = 0, kept = 0, skipped = 0, failed = 0;
    qint64 bytesIn = 0, bytesOut = 0; // of the files reduced or kept
    double megapixels = 0; // likewise

    int files() const { return reduced + kept + skipped + failed; }
    void count(const FileOutcome& outcome);
};

// Works through a list from top to bottom, reducing every file in memory and writing its result
// (atomically, beside the destination) in list order, while the next files are read, decoded and
// encoded on all cores. Only the file that was read is replaced in place, and only while it is
// unchanged; a result that this run wrote is never replaced by a later entry of the run made
// from another file, which gets "_Reduced (2).jpg" (then 3, 4...) instead. A result is never
// more readable than its source. Event-driven: start() returns at once and the run advances
// whenever a file's work ends; every signal is emitted on the thread that owns the run. A slot
// that holds up (a modal message box) holds up the next step with it.
class ReductionRun final : public QObject {
    Q_OBJECT
public:
    // workers 0: one per core; never more than mostWorkers(). memoryBudget 0:
    // MemoryBudget::forThisMachine().
    explicit ReductionRun(
        RunInput& input, int workers = 0, qint64 memoryBudget = 0, QObject* parent = nullptr);
    ~ReductionRun() override; // abandons a run in progress and waits for its workers

    // Four workers per core: more would only wait for the cores, each holding a share of the
    // memory budget and a thread.
    static int mostWorkers();

    bool isRunning() const { return m_running; }
    int workers() const { return m_workers; }
    // Begins with the first entry. Ignored while a run is in progress.
    void start();
    // Abandons the files not yet written; finished() follows once nothing is in flight. A result
    // being written is completed or not written at all, never half.
    void cancel();
    // Counts and reports (fileFinished()) a file the caller planned not to begin, Skipped or
    // Refused; before start(), so that such files come first.
    void reportNotBegun(const FileOutcome& outcome);
    // What the files reported so far came to, counted from the run's making: a run started again
    // goes on counting.
    const RunTally& tally() const { return m_tally; }

signals:
    // At most once a run, before its first file or when a note fails: the results are written,
    // but what a kill leaves beside them is not removed at the next start.
    void journalUnavailable(const QString& folder, const QString& reason);
    // Before the first file: the system refused threads, so fewer workers run than asked for
    // (none: each file is reduced on the thread that owns the run).
    void fewerWorkers(int running, int asked, const QString& reason);
    void fileStarted(int row, const QString& source);
    void fileFinished(const FileOutcome& outcome);
    void finished();

private:
    void beginRow();
    void reduced();
    WriteTarget outputTarget(const QString& source, const FileOptions& options, bool& taken) const;
    void written(const WriteResult& result);
    void finishRow(FileOutcome outcome);
    void report(const FileOutcome& outcome);
    void end();

    RunInput& m_input;
    int m_workers;
    qint64 m_memoryBudget;
    bool m_running = false;
    bool m_cancelled = false;
    int m_row = 0;
    int m_last = 0; // rows past it are not begun: the list's length when the run began
    FileOutcome m_current;
    RunTally m_tally;
    bool m_keepLarger = true; // the current row's FileOptions::keepLarger
    bool m_dryRun = false; // the current row's FileOptions::dryRun
    FileResult m_result;
    WriteTarget m_target;
    bool m_nameTaken = false; // the current row's result name holds a file it may not replace
    // Device and inode of every result written, and of the file each was made from.
    std::map<std::pair<quint64, quint64>, std::pair<quint64, quint64>> m_written;
    std::unique_ptr<WriteJournal> m_journal;
    bool m_journalMissed = false; // journalUnavailable() was emitted for this run
    std::unique_ptr<LookAhead> m_lookAhead;
    WorkerThreads m_writer { 1 }; // results are written one at a time, in list order
    QFutureWatcher<FileResult> m_work;
    QFutureWatcher<WriteResult> m_writing;
    bool m_writePending = false; // a write was started and written() has not yet run for it
};

Q_DECLARE_METATYPE(FileOutcome)

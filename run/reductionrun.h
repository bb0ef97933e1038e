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
    };
    Kind kind = Kind::Reduced;
    int row = 0;
    QString source;
    QString output;
    bool metadataKept = true; // false when the baseline encoder had to step in
    // The result was not smaller and larger results were not wanted: the source's own bytes are
    // at the output (in place: the source was left untouched).
    bool sourceKept = false;
    jpeg::Problem problem = jpeg::Problem::None;
    QString message; // the reason, in plain words, when not Reduced
    qint64 bytesIn = 0, bytesOut = 0;
    int width = 0, height = 0;
    qint64 milliseconds = 0; // spent reading and reducing the source, on a worker
    int quality = 0; // the quality encoded at; 0 for a re-pack
    double lookDistance = 0; // with a look asked for: how far the result looks from its source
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
    void end();

    RunInput& m_input;
    int m_workers;
    qint64 m_memoryBudget;
    bool m_running = false;
    bool m_cancelled = false;
    int m_row = 0;
    int m_last = 0; // rows past it are not begun: the list's length when the run began
    FileOutcome m_current;
    bool m_keepLarger = true; // the current row's FileOptions::keepLarger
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
};

Q_DECLARE_METATYPE(FileOutcome)

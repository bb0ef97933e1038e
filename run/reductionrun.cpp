#include "run/reductionrun.h"

#include "files/writejournal.h"
#include "run/heapreuse.h"
#include "run/lookahead.h"
#include "run/outputpath.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <optional>

ReductionRun::ReductionRun(RunInput& input, int workers, qint64 memoryBudget, QObject* parent)
    : QObject(parent)
    , m_input(input)
    , m_workers(std::clamp(workers > 0 ? workers : QThread::idealThreadCount(), 1, mostWorkers()))
    , m_memoryBudget(memoryBudget > 0 ? memoryBudget : MemoryBudget::forThisMachine())
{
    connect(&m_work, &QFutureWatcherBase::finished, this, &ReductionRun::reduced);
    connect(&m_writing, &QFutureWatcherBase::finished, this, [this] {
        m_writePending = false;
        written(m_writing.future().result());
    });
}

void RunTally::count(const FileOutcome& outcome)
{
    switch (outcome.kind) {
    case FileOutcome::Kind::Reduced:
        ++(outcome.sourceKept ? kept : reduced);
        bytesIn += outcome.bytesIn;
        bytesOut += outcome.bytesOut;
        megapixels += double(outcome.width) * outcome.height / 1e6;
        return;
    case FileOutcome::Kind::Skipped:
        ++skipped;
        return;
    default:
        ++failed;
        return;
    }
}

int ReductionRun::mostWorkers()
{
    return 4 * std::max(1, QThread::idealThreadCount());
}

ReductionRun::~ReductionRun()
{
    m_lookAhead.reset();
    m_writing.waitForFinished();
    if (m_journal)
        m_journal->close();
}

void ReductionRun::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_row = 0;
    m_last = m_input.entryCount();
    m_written.clear();
    reserveForRun(static_cast<std::size_t>(m_workers) << 27);
    // A dry run writes nothing, a journal included.
    m_journal.reset();
    m_journalMissed = false;
    if (!m_input.options().dryRun) {
        m_journal = std::make_unique<WriteJournal>();
        m_journalMissed = !m_journal->isOpen();
        if (m_journalMissed)
            emit journalUnavailable(WriteJournal::folder(), m_journal->problem());
    }
    m_lookAhead = std::make_unique<LookAhead>(
        m_workers, m_memoryBudget, [this](int row) -> std::optional<LookAhead::Job> {
            // Files ahead are started with the options as they are now; each is checked
            // again when its turn comes.
            if (row >= m_input.entryCount())
                return std::nullopt;
            return LookAhead::Job { m_input.entryText(row), m_input.options().codec };
        });
    if (m_lookAhead->workers() < m_workers)
        emit fewerWorkers(m_lookAhead->workers(), m_workers, m_lookAhead->shortfall());
    // Queued, as every step: the caller's events are handled between steps.
    QTimer::singleShot(0, this, &ReductionRun::beginRow);
}

void ReductionRun::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    // Not whether the write still runs: a write that is over may not have reported yet, and
    // what it reports needs the run as it is.
    if (m_writePending)
        return; // the write ends the run when it has reported
    QTimer::singleShot(0, this, &ReductionRun::end);
}

void ReductionRun::beginRow()
{
    // Entries removed meanwhile leave nothing to do at the end of the list.
    if (m_cancelled || m_row >= m_last || m_row >= m_input.entryCount()) {
        end();
        return;
    }
    const QString source = m_input.entryText(m_row);
    emit fileStarted(m_row, source);
    if (m_cancelled)
        return; // a slot cancelled: end() is queued
    const FileOptions options = m_input.options();
    m_current = FileOutcome();
    m_current.row = m_row;
    m_current.source = source;
    m_keepLarger = options.keepLarger || options.codec.strip != jpeg::Strip::Nothing;
    m_dryRun = options.dryRun;
    // An output's entry is looked at now, as its name is chosen; an original's when it is read.
    m_nameTaken = false;
    if (options.inPlace) {
        m_target = WriteTarget();
        m_target.path = source;
        m_target.original = true;
    } else {
        m_target = outputTarget(source, options, m_nameTaken);
    }
    m_current.output = m_target.path;
    m_work.setFuture(m_lookAhead->take(m_row, { source, options.codec }));
}

void ReductionRun::reduced()
{
    if (m_cancelled || !m_running)
        return;
    m_result = m_work.future().result();
    m_current.bytesIn = m_result.sourceBytes;
    m_current.width = m_result.width;
    m_current.height = m_result.height;
    m_current.quality = m_result.quality;
    m_current.milliseconds = m_result.milliseconds;
    m_current.message = m_result.message;
    m_current.lookDistance = m_result.lookDistance;
    // A picture of another format would become a JPEG under its old name.
    if (m_target.original && m_result.kind != FileResult::Kind::NotAPicture && !m_result.jpeg) {
        m_current.kind = FileOutcome::Kind::NotAJpegInPlace;
        m_current.message = QStringLiteral(
            "not a JPEG, and in place only a JPEG is replaced; left as it is (a folder takes its "
            "result)");
        m_result = FileResult();
        finishRow(m_current);
        return;
    }
    switch (m_result.kind) {
    case FileResult::Kind::NotAPicture:
        m_current.kind = FileOutcome::Kind::NotAPicture;
        finishRow(m_current);
        return;
    case FileResult::Kind::EncodeFailed:
        m_current.kind = FileOutcome::Kind::EncodeFailed;
        finishRow(m_current);
        return;
    case FileResult::Kind::OutOfMemory:
        m_current.kind = FileOutcome::Kind::OutOfMemory;
        finishRow(m_current);
        return;
    case FileResult::Kind::MoreThanOnePicture:
        m_current.kind = FileOutcome::Kind::MoreThanOnePicture;
        finishRow(m_current);
        return;
    case FileResult::Kind::Encoded:
    case FileResult::Kind::EncodedWithoutMetadata:
        break;
    }
    if (m_nameTaken) {
        m_current.kind = FileOutcome::Kind::WriteFailed;
        m_current.message
            = QStringLiteral("its result's name is taken by %1, a file this run did not write")
                  .arg(m_target.path);
        m_result = FileResult();
        finishRow(m_current);
        return;
    }
    // Another format's own bytes would be no JPEG under a JPEG's name: its result is written.
    // A result made smaller than the source's size was asked for, whatever its bytes.
    m_current.sourceKept = !m_keepLarger && !m_result.resized && m_result.jpeg
        && m_result.bytes.size() >= m_result.sourceBytes;
    if (m_current.sourceKept)
        m_current.message = QStringLiteral("the result was not smaller: the source was kept");
    if (m_current.sourceKept && m_target.original) {
        m_current.bytesOut = m_current.bytesIn;
        m_result = FileResult();
        finishRow(m_current);
        return;
    }
    if (m_dryRun) {
        // What would have been written, as it would have been reported.
        m_current.kind = FileOutcome::Kind::Reduced;
        m_current.bytesOut = m_current.sourceKept ? m_current.bytesIn : m_result.bytes.size();
        m_result = FileResult();
        finishRow(m_current);
        return;
    }
    if (m_target.original)
        m_target.expected = m_result.readFrom;
    else
        m_target.sourcePermissions = m_result.readFrom.entry.permissions;
    m_target.times = m_input.resultTimes(m_row);
    // Writing a large result to a slow disk takes long enough to be felt: off this thread.
    m_writePending = true;
    m_writing.setFuture(m_writer.run<WriteResult>(
        [target = m_target, bytes = m_current.sourceKept ? m_result.source : m_result.bytes,
            journal = m_journal.get()](
            int) { return writeFileAtomically(target, bytes, journal); }));
}

WriteTarget ReductionRun::outputTarget(
    const QString& source, const FileOptions& options, bool& taken) const
{
    // A result this run wrote from another file is never replaced by a later entry: that one gets
    // the next number. The same file listed twice replaces its own result, as before. Any other
    // file there is an earlier run's result when the options say so, and otherwise taken.
    const QString path = m_input.outputFor(m_row, source, options);
    std::optional<FileIdentity> from; // the source's, looked up only on a name this run wrote
    for (int number = 1;; ++number) {
        WriteTarget target;
        target.path = numberedPath(path, number);
        target.outputFolder = options.folder;
        target.expected = snapshotOf(target.path, Destination::LastName::AsIs, target.outputFolder);
        const FileIdentity& there = target.expected.entry.identity;
        if (target.expected.entry.kind != EntryState::Kind::RegularFile)
            return target;
        const auto written = m_written.find({ there.device, there.inode });
        if (written == m_written.end()) {
            taken = !options.replaceEarlierResults;
            return target;
        }
        if (!from)
            from = snapshotOf(source, Destination::LastName::Followed).entry.identity;
        if (written->second == std::pair { from->device, from->inode })
            return target;
    }
}

void ReductionRun::written(const WriteResult& result)
{
    if (!m_running)
        return;
    const bool done = result.status == WriteStatus::Written;
    const FileIdentity from = m_result.readFrom.entry.identity;
    m_current.bytesOut = !done ? 0
        : m_current.sourceKept ? m_current.bytesIn
                               : m_result.bytes.size();
    m_result = FileResult();
    if (!m_journalMissed && !m_journal->isOpen()) {
        m_journalMissed = true;
        emit journalUnavailable(WriteJournal::folder(), m_journal->problem());
    }
    switch (result.status) {
    case WriteStatus::Written:
        m_current.kind = FileOutcome::Kind::Reduced;
        m_written[{ result.written.device, result.written.inode }] = { from.device, from.inode };
        // A later entry that reads this output must see what was just written.
        m_lookAhead->forgetSource(m_current.output);
        break;
    case WriteStatus::Failed:
        m_current.kind = FileOutcome::Kind::WriteFailed;
        m_current.message = QStringLiteral("the output could not be written");
        if (result.error != 0)
            m_current.message
                += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(result.error));
        break;
    case WriteStatus::Changed:
        m_current.kind = FileOutcome::Kind::Changed;
        m_current.message = QStringLiteral("the destination changed while the file was reduced");
        break;
    case WriteStatus::HardLinks:
        m_current.kind = FileOutcome::Kind::HardLinks;
        m_current.message = QStringLiteral("the original has other hard links");
        break;
    case WriteStatus::OwnerNotKept:
        m_current.kind = FileOutcome::Kind::OwnerNotKept;
        m_current.message = QStringLiteral("the original's owner could not be kept");
        break;
    }
    if (m_cancelled) {
        report(m_current);
        end();
        return;
    }
    finishRow(m_current);
}

void ReductionRun::report(const FileOutcome& outcome)
{
    m_tally.count(outcome);
    emit fileFinished(outcome);
}

void ReductionRun::reportNotBegun(const FileOutcome& outcome)
{
    report(outcome);
}

void ReductionRun::finishRow(FileOutcome outcome)
{
    report(outcome);
    ++m_row;
    if (!m_cancelled)
        QTimer::singleShot(0, this, &ReductionRun::beginRow);
}

void ReductionRun::end()
{
    // A write in flight ends the run when it has reported (written()).
    if (!m_running || m_writePending)
        return;
    m_lookAhead.reset();
    if (m_journal)
        m_journal->close();
    m_journal.reset();
    // Handing a large heap back to the system takes milliseconds: not on the caller's thread.
    m_writer.start([](int) { giveBackFreedMemory(); });
    m_running = false;
    emit finished();
}

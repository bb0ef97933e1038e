/*
 * Runs a planned batch through a ReductionRun engine and reports what became of each file.
 * BatchRun hands itself to the engine and answers options, outputFor and resultTimes by row, a row
 * being an index into m_toReduce, the planned entries that are to be reduced. The calls go in
 * order: construct, start, then fileFinished once for each file the engine finishes, then
 * runFinished, which prints the summary (unless m_filesOnly is set) and emits finished. On a
 * terminal a progress bar on stderr is redrawn after each outcome; every other line printed first
 * clears it, so that no text lands on the bar's line.
 */
#include "batch/batchrun.h"

#include "batch/resultmark.h"
#include "files/filedescriptor.h"
#include "files/folderbelow.h"
#include "files/pathhelpers.h"
#include "jpeg/codec.h"
#include "platform/pathbytes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The message a planned Skip gets when it has none of its own; fileFinished prints skips with this
// message nowhere but in JSON, so the usual skip stays off stderr.
const QString resultThere
    = QStringLiteral("a result made with the same options, not older than the source, is there");

// A watch's rounds say what holds for every round once.
bool journalNoted = false, workersNoted = false;

// The JSON "outcome" word: a Reduced file whose source was kept is "kept", and every kind but
// Reduced and Skipped, Refused and NotAPicture among them, is "failed".
QString outcomeName(const FileOutcome& outcome)
{
    switch (outcome.kind) {
    case FileOutcome::Kind::Reduced:
        return outcome.sourceKept ? QStringLiteral("kept") : QStringLiteral("reduced");
    case FileOutcome::Kind::Skipped:
        return QStringLiteral("skipped");
    default:
        return QStringLiteral("failed");
    }
}

// A path in the text keeps its own bytes, so that the name printed is the file's name.
QByteArray local(const QString& text)
{
    return pathToBytes(text);
}

// Every folder of the path, as QDir::mkpath makes them, named by the path's own bytes; one that
// is there already is fine.
void makeFolders(const QString& folder)
{
    const QByteArray bytes = pathToBytes(folder);
    // The search starts at index 1, so the leading "/" of an absolute path is not taken as an
    // empty step: "/out/a" makes "/out" and then "/out/a". A failing mkdir, for a folder already
    // there or any other reason, is ignored.
    for (qsizetype slash = bytes.indexOf('/', 1);; slash = bytes.indexOf('/', slash + 1)) {
        const QByteArray step = slash < 0 ? bytes : bytes.left(slash);
        if (!step.isEmpty())
            ::mkdir(step.constData(), 0777);
        if (slash < 0)
            return;
    }
}

// A file the codec did not take, and named no cause for: the format it is, when its first bytes
// tell, or that it is no JPEG.
QString whyNotAPicture(const QString& source)
{
    // O_NONBLOCK keeps the open from waiting when the source is a FIFO with no writer.
    const FileDescriptor fd(
        ::open(pathToBytes(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char buffer[64];
    const ssize_t size = fd.isOpen() ? ::read(fd.get(), buffer, sizeof buffer) : -1;
    // A failed read (-1) is clamped to 0, so head is empty rather than built with a negative
    // length.
    const QByteArray head(buffer, int(std::max<ssize_t>(size, 0)));
    const QString format = jpeg::otherPictureFormat(head);
    // The order matters: an empty file is named before anything else, and a failed read or bytes
    // that already look like JPEG leave the codec's own words standing.
    if (size == 0)
        return QStringLiteral("an empty file");
    if (size < 0 || jpeg::isJpegData(head))
        return QStringLiteral("not a picture the codec reads");
    if (format.isEmpty())
        return QStringLiteral("not a JPEG file");
    return QStringLiteral("a %1 picture: velmora-batch reduces JPEG files").arg(format);
}

QString megabytes(qint64 bytes)
{
    // Decimal megabytes to one place: 2,345,678 bytes gives "2.3 MB".
    return QString::number(double(bytes) / 1e6, 'f', 1) + " MB";
}

// One file's size: kilobytes below a megabyte.
QString fileSize(qint64 bytes)
{
    // 999,999 bytes gives "1000.0 kB"; 1,000,000 gives "1.0 MB".
    return bytes < 1'000'000 ? QString::number(double(bytes) / 1e3, 'f', 1) + " kB"
                             : megabytes(bytes);
}

// The columns the bar may use: a line wider than the terminal wraps, and the carriage return
// then redraws only its last part, leaving the rest scrolling up the screen. The last column
// is left free, since writing it wraps at once on some terminals.
int barColumns()
{
    winsize size {};
    // An 80-column terminal gives 79; when stderr is no terminal, or reports one column or none,
    // 79 is used.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}
}

// The bar is drawn only when stderr is a terminal; m_toReduce keeps the Reduce entries in planned
// order, and that order fixes the rows.
BatchRun::BatchRun(const BatchOptions& options, QList<BatchEntry> entries, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_planned(std::move(entries))
    , m_progressBar(::isatty(STDERR_FILENO) == 1)
{
    for (const BatchEntry& entry : std::as_const(m_planned)) {
        if (entry.plan == BatchEntry::Plan::Reduce)
            m_toReduce.append(entry);
    }
}

BatchRun::~BatchRun() = default;

FileOptions BatchRun::options() const
{
    FileOptions options;
    options.inPlace = m_options.inPlace;
    options.folder = m_options.outFolder;
    options.codec = m_options.codec;
    options.keepLarger = m_options.allowLarger;
    options.dryRun = m_options.dryRun;
    // Without a suffix a result is named as an original is: a file at its name may be the user's.
    options.replaceEarlierResults = !m_options.suffix.isEmpty();
    return options;
}

// The name and options passed in are ignored: the plan has already fixed each output, with its
// collision checks.
QString BatchRun::outputFor(int row, const QString&, const FileOptions&) const
{
    return m_toReduce.at(row).output;
}

std::optional<std::array<timespec, 2>> BatchRun::resultTimes(int row) const
{
    if (!m_options.keepDates)
        return std::nullopt;
    // Filled in by start before the run begins; a source that could not be read by stat has
    // UTIME_OMIT for both times.
    return m_times.at(row);
}

void BatchRun::start()
{
    // The clock starts before the setup, so the elapsed time, the estimate and the summary's speed
    // include it.
    m_clock.start();
    m_run = std::make_unique<ReductionRun>(*this, m_options.jobs);
    connect(m_run.get(), &ReductionRun::fileFinished, this, &BatchRun::fileFinished);
    // With m_filesOnly set no bar is drawn, runFinished prints no summary, and the journal and
    // worker notes are printed once at most.
    if (m_filesOnly)
        m_progressBar = false;
    // Entries planned as Skip or Fail are handed to the engine as outcomes that never began; a
    // Fail becomes Refused, and a Skip with no message gets resultThere.
    for (const BatchEntry& entry : std::as_const(m_planned)) {
        if (entry.plan == BatchEntry::Plan::Reduce)
            continue;
        FileOutcome planned;
        planned.source = entry.source;
        planned.output = entry.output;
        planned.kind = entry.plan == BatchEntry::Plan::Skip ? FileOutcome::Kind::Skipped
                                                            : FileOutcome::Kind::Refused;
        planned.message = entry.message.isEmpty() ? resultThere : entry.message;
        m_run->reportNotBegun(planned);
    }
    // The sources' times as they were before anything read them.
    m_times.resize(m_toReduce.size());
    // The output folder as named; the folders mirrored below it never through a link. A dry
    // run makes none.
    const bool makesFolders = !m_options.inPlace && !m_options.dryRun;
    if (makesFolders)
        makeFolders(m_options.outFolder);
    // Each source's access and modification times are read before the engine reads any file, so
    // --keep-dates can give a result the times the source had.
    for (qsizetype row = 0; row < m_toReduce.size(); ++row) {
        const BatchEntry& entry = m_toReduce.at(row);
        struct stat info { };
        if (::stat(pathToBytes(entry.source).constData(), &info) == 0)
            m_times[row] = { info.st_atim, info.st_mtim };
        else
            m_times[row] = { timespec { 0, UTIME_OMIT }, timespec { 0, UTIME_OMIT } };
        if (makesFolders)
            openFolderBelow(m_options.outFolder, FolderOf(entry.output), true);
    }
    connect(m_run.get(), &ReductionRun::finished, this, &BatchRun::runFinished);
    connect(m_run.get(), &ReductionRun::journalUnavailable, this,
        [this](const QString& folder, const QString& reason) {
            // std::exchange returns the old flag: the first note passes, and later ones are
            // dropped; the flag is shared by every BatchRun, so a note printed in one round of a
            // watch is not printed again.
            if (m_filesOnly && std::exchange(journalNoted, true))
                return;
            note(QStringLiteral("no journal can be kept in %1 (%2): the results are written, but "
                                "what a killed run leaves beside them will not be removed at the "
                                "next start")
                     .arg(folder, reason));
        });
    connect(m_run.get(), &ReductionRun::fewerWorkers, this,
        [this](int running, int asked, const QString& reason) {
            if (m_filesOnly && std::exchange(workersNoted, true))
                return;
            // Zero threads means the engine works alone, one file at a time.
            note(running == 0
                    ? QStringLiteral("no thread could be started (%1): files are reduced one at "
                                     "a time")
                          .arg(reason)
                    : QStringLiteral("only %1 of %2 threads could be started (%3): files are "
                                     "reduced %1 at a time")
                          .arg(running)
                          .arg(asked)
                          .arg(reason));
        });
    showProgress();
    if (m_toReduce.isEmpty() || m_stopped) {
        // runFinished is queued for the event loop, so finished is emitted after start has
        // returned, not from inside it.
        QTimer::singleShot(0, this, &BatchRun::runFinished);
        return;
    }
    m_run->start();
}

void BatchRun::stop()
{
    // A stop that comes before start is kept in m_stopped, and start then finishes without
    // starting the run.
    m_stopped = true;
    if (m_run && m_run->isRunning())
        m_run->cancel();
}

int BatchRun::exitStatus() const
{
    // 130 is the shell's status for a process ended by Ctrl-C (128 plus SIGINT's 2); otherwise 1
    // when the engine's tally counts any failure.
    if (m_stopped)
        return 130;
    return m_run && m_run->tally().failed > 0 ? 1 : 0;
}

void BatchRun::fileFinished(const FileOutcome& outcome)
{
    // Every kind but Reduced and Skipped counts as a failure, and one with no message is reported
    // as "not reduced".
    const bool failed
        = outcome.kind != FileOutcome::Kind::Reduced && outcome.kind != FileOutcome::Kind::Skipped;
    QString message
        = failed && outcome.message.isEmpty() ? QStringLiteral("not reduced") : outcome.message;
    // The codec's generic refusal is replaced by what the file's first bytes show.
    if (outcome.kind == FileOutcome::Kind::NotAPicture
        && message == QLatin1String("not a picture the codec reads"))
        message = whyNotAPicture(outcome.source);
    // A result is marked with the options that made it only when it went to a file of its own;
    // --skip-existing reads this mark in a later plan.
    if (outcome.kind == FileOutcome::Kind::Reduced && !m_options.inPlace && !m_options.dryRun)
        markResult(outcome.output, resultOptions(m_options));
    // With --quality auto each picture's quality is news: reported with its look. (A file kept
    // as it was got no quality.)
    const bool chosen = m_options.codec.look > 0 && outcome.quality > 0
        && outcome.kind == FileOutcome::Kind::Reduced && !outcome.sourceKept
        && !std::isnan(outcome.lookDistance);
    // A JSON line on the same terminal would be written after the bar, on its line.
    clearProgress();
    if (m_options.json) {
        QJsonObject line { { "source", outcome.source }, { "output", outcome.output },
            { "outcome", outcomeName(outcome) }, { "bytes_in", outcome.bytesIn },
            { "bytes_out", outcome.bytesOut }, { "width", outcome.width },
            { "height", outcome.height }, { "quality", outcome.quality },
            { "milliseconds", outcome.milliseconds }, { "message", message } };
        if (chosen)
            line.insert("look", std::round(outcome.lookDistance * 1000) / 1000);
        std::fputs(
            QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
    } else if (failed || (outcome.kind == FileOutcome::Kind::Skipped && message != resultThere)) {
        std::fprintf(stderr, "velmora-batch: %s: %s\n", local(outcome.source).constData(),
            local(message).constData());
    } else if (chosen) {
        std::printf("%s: quality %d, look %.2f, %s -> %s\n", local(outcome.source).constData(),
            outcome.quality, outcome.lookDistance, local(fileSize(outcome.bytesIn)).constData(),
            local(fileSize(outcome.bytesOut)).constData());
        std::fflush(stdout);
    }
    // Nothing new is there when a file reduced in place kept its source.
    if (outcome.kind == FileOutcome::Kind::Reduced && !(outcome.sourceKept && m_options.inPlace))
        emit resultWritten(outcome.output);
    showProgress();
}

void BatchRun::runFinished()
{
    clearProgress();
    if (!m_filesOnly)
        summarise();
    emit finished();
}

void BatchRun::note(const QString& text)
{
    clearProgress();
    std::fprintf(stderr, "velmora-batch: %s\n", local(text).constData());
    showProgress();
}

void BatchRun::clearProgress()
{
    if (m_progressBar) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void BatchRun::showProgress()
{
    if (!m_progressBar)
        return;
    const int total = int(m_planned.size());
    const RunTally& tally = m_run->tally();
    const int done = tally.files();
    const double seconds = m_clock.elapsed() / 1000.0;
    // Files skipped or failed before the run took no time: the estimate counts only the
    // files the engine has finished.
    const int toReduce = int(m_toReduce.size());
    // done counts the outcomes reported at start too; without them, the estimate is seconds per
    // finished file times the files left. With total 10, toReduce 6 and done 7, three of six are
    // finished; after 12 s that leaves 12 * 3 / 3 = 12 s.
    const int reducedOrFailed = done - (total - toReduce);
    const QString left = reducedOrFailed <= 0 || reducedOrFailed >= toReduce
        ? QStringLiteral("--")
        : QString::number(int(seconds * (toReduce - reducedOrFailed) / reducedOrFailed))
            + QLatin1Char('s');
    const QString counts = QStringLiteral(" %1/%2 files, %3 saved, %4 left")
                               .arg(done)
                               .arg(total)
                               .arg(megabytes(tally.bytesIn - tally.bytesOut), left);
    const int columns = barColumns();
    // The bar is at most 30 wide and leaves room for the counts and its two brackets; under 5
    // columns only the counts are shown, cut to the width.
    const int width = std::min(30, columns - int(counts.size()) - 2);
    QString line;
    if (width >= 5) {
        // Width 30 with 5 of 20 files done fills 7; with nothing planned the bar is full.
        const int filled = total == 0 ? width : int(qint64(width) * done / total);
        line = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
            + QString(width - filled, QLatin1Char(' ')) + QLatin1Char(']') + counts;
    } else {
        line = counts.mid(1).left(columns);
    }
    std::fputs(local(QStringLiteral("\r\033[K") + line).constData(), stderr);
    std::fflush(stderr);
}

void BatchRun::summarise()
{
    const RunTally& t = m_run->tally();
    const double seconds = m_clock.elapsed() / 1000.0;
    const double saved = t.bytesIn > 0 ? 100.0 * double(t.bytesIn - t.bytesOut) / t.bytesIn : 0;
    const double speed = seconds > 0 ? t.megapixels / seconds : 0;
    // Files the tally never counted, left untouched by an interrupted run.
    const int notBegun = int(m_planned.size()) - t.files();
    if (m_options.json) {
        QJsonObject summary { { "summary", true }, { "files", int(m_planned.size()) },
            { "reduced", t.reduced }, { "kept", t.kept }, { "skipped", t.skipped },
            { "failed", t.failed }, { "left", notBegun }, { "bytes_in", t.bytesIn },
            { "bytes_out", t.bytesOut }, { "seconds", seconds }, { "megapixels", t.megapixels },
            { "interrupted", m_stopped }, { "exit_status", exitStatus() } };
        if (m_options.dryRun)
            summary.insert(QStringLiteral("dry_run"), true);
        std::fputs(
            QJsonDocument(summary).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
        return;
    }
    QString text = QStringLiteral("%1 files: %2 reduced, %3 kept, %4 skipped, %5 failed\n")
                       .arg(m_planned.size())
                       .arg(t.reduced)
                       .arg(t.kept)
                       .arg(t.skipped)
                       .arg(t.failed);
    if (m_options.dryRun)
        text += QStringLiteral("dry run: nothing was written\n");
    if (m_stopped)
        text += QStringLiteral("interrupted: %1 files left as they were\n").arg(notBegun);
    text += QStringLiteral("%1 -> %2 (%3 % saved) in %4 s, %5 MP/s\n")
                .arg(megabytes(t.bytesIn), megabytes(t.bytesOut))
                .arg(saved, 0, 'f', 1)
                .arg(seconds, 0, 'f', 2)
                .arg(speed, 0, 'f', 1);
    std::fputs(local(text).constData(), stderr);
}

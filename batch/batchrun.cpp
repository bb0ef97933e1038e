#include "batch/batchrun.h"

#include "batch/resultmark.h"
#include "files/filedescriptor.h"
#include "files/folderbelow.h"
#include "files/pathhelpers.h"
#include "jpeg/decode.h"
#include "jpeg/otherformats.h"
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

namespace {
QString outcomeName(int outcome)
{
    static const char* const names[] = { "reduced", "kept", "skipped", "failed" };
    return QString::fromLatin1(names[outcome]);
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
    const FileDescriptor fd(
        ::open(pathToBytes(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char buffer[64];
    const ssize_t size = fd.isOpen() ? ::read(fd.get(), buffer, sizeof buffer) : -1;
    const QByteArray head(buffer, int(std::max<ssize_t>(size, 0)));
    const QString format = jpeg::otherPictureFormat(head);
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
    return QString::number(double(bytes) / 1e6, 'f', 1) + " MB";
}

// One file's size: kilobytes below a megabyte.
QString fileSize(qint64 bytes)
{
    return bytes < 1'000'000 ? QString::number(double(bytes) / 1e3, 'f', 1) + " kB"
                             : megabytes(bytes);
}

// The columns the bar may use: a line wider than the terminal wraps, and the carriage return
// then redraws only its last part, leaving the rest scrolling up the screen. The last column
// is left free, since writing it wraps at once on some terminals.
int barColumns()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}
}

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
    // Without a suffix a result is named as an original is: a file at its name may be the user's.
    options.replaceEarlierResults = !m_options.suffix.isEmpty();
    return options;
}

QString BatchRun::outputFor(int row, const QString&, const FileOptions&) const
{
    return m_toReduce.at(row).output;
}

std::optional<std::array<timespec, 2>> BatchRun::resultTimes(int row) const
{
    if (!m_options.keepDates)
        return std::nullopt;
    return m_times.at(row);
}

void BatchRun::start()
{
    m_clock.start();
    for (const BatchEntry& entry : std::as_const(m_planned)) {
        if (entry.plan == BatchEntry::Plan::Reduce)
            continue;
        Report planned;
        planned.source = entry.source;
        planned.output = entry.output;
        planned.outcome = entry.plan == BatchEntry::Plan::Skip ? Outcome::Skipped : Outcome::Failed;
        planned.message = entry.message.isEmpty()
            ? QStringLiteral(
                "a result made with the same options, not older than the source, is there")
            : entry.message;
        planned.onStandardError = planned.outcome == Outcome::Failed || !entry.message.isEmpty();
        report(planned);
    }
    // The sources' times as they were before anything read them.
    m_times.resize(m_toReduce.size());
    // The output folder as named; the folders mirrored below it never through a link.
    if (!m_options.inPlace)
        makeFolders(m_options.outFolder);
    for (qsizetype row = 0; row < m_toReduce.size(); ++row) {
        const BatchEntry& entry = m_toReduce.at(row);
        struct stat info { };
        if (::stat(pathToBytes(entry.source).constData(), &info) == 0)
            m_times[row] = { info.st_atim, info.st_mtim };
        else
            m_times[row] = { timespec { 0, UTIME_OMIT }, timespec { 0, UTIME_OMIT } };
        if (!m_options.inPlace)
            openFolderBelow(m_options.outFolder, FolderOf(entry.output), true);
    }
    m_run = std::make_unique<ReductionRun>(*this, m_options.jobs);
    connect(m_run.get(), &ReductionRun::fileFinished, this, &BatchRun::fileFinished);
    connect(m_run.get(), &ReductionRun::finished, this, &BatchRun::runFinished);
    connect(m_run.get(), &ReductionRun::journalUnavailable, this,
        [this](const QString& folder, const QString& reason) {
            note(QStringLiteral("no journal can be kept in %1 (%2): the results are written, but "
                                "what a killed run leaves beside them will not be removed at the "
                                "next start")
                     .arg(folder, reason));
        });
    connect(m_run.get(), &ReductionRun::fewerWorkers, this,
        [this](int running, int asked, const QString& reason) {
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
        QTimer::singleShot(0, this, &BatchRun::runFinished);
        return;
    }
    m_run->start();
}

void BatchRun::stop()
{
    m_stopped = true;
    if (m_run && m_run->isRunning())
        m_run->cancel();
}

int BatchRun::exitStatus() const
{
    if (m_stopped)
        return 130;
    return m_failed > 0 ? 1 : 0;
}

void BatchRun::fileFinished(const FileOutcome& outcome)
{
    ++m_reducedOrFailed;
    Report done;
    done.source = outcome.source;
    done.output = outcome.output;
    done.bytesIn = outcome.bytesIn;
    done.bytesOut = outcome.bytesOut;
    done.width = outcome.width;
    done.height = outcome.height;
    done.milliseconds = outcome.milliseconds;
    done.quality = outcome.quality;
    done.lookDistance = outcome.lookDistance;
    done.message = outcome.message;
    if (outcome.kind != FileOutcome::Kind::Reduced) {
        done.outcome = Outcome::Failed;
        done.onStandardError = true;
        if (done.message.isEmpty())
            done.message = QStringLiteral("not reduced");
        if (outcome.kind == FileOutcome::Kind::NotAPicture
            && done.message == QLatin1String("not a picture the codec reads"))
            done.message = whyNotAPicture(outcome.source);
    } else {
        if (!m_options.inPlace)
            markResult(outcome.output, resultOptions(m_options));
        done.outcome = outcome.sourceKept ? Outcome::Kept : Outcome::Reduced;
        if (outcome.sourceKept)
            done.message = QStringLiteral("the result was not smaller: the source was kept");
    }
    report(done);
}

void BatchRun::runFinished()
{
    clearProgress();
    summarise();
    emit finished();
}

void BatchRun::note(const QString& text)
{
    clearProgress();
    std::fprintf(stderr, "velmora-batch: %s\n", local(text).constData());
    showProgress();
}

void BatchRun::report(const Report& r)
{
    ++m_done;
    switch (r.outcome) {
    case Outcome::Reduced:
        ++m_reduced;
        break;
    case Outcome::Kept:
        ++m_kept;
        break;
    case Outcome::Skipped:
        ++m_skipped;
        break;
    case Outcome::Failed:
        ++m_failed;
        break;
    }
    if (r.outcome == Outcome::Reduced || r.outcome == Outcome::Kept) {
        m_bytesIn += r.bytesIn;
        m_bytesOut += r.bytesOut;
        m_megapixels += double(r.width) * r.height / 1e6;
    }
    // A JSON line on the same terminal would be written after the bar, on its line.
    clearProgress();
    // With --quality auto each picture's quality is news: reported with its look.
    // (A file kept as it was got no quality.)
    const bool chosen = m_options.codec.look > 0 && r.quality > 0 && r.outcome == Outcome::Reduced;
    if (m_options.json) {
        QJsonObject line { { "source", r.source }, { "output", r.output },
            { "outcome", outcomeName(int(r.outcome)) }, { "bytes_in", r.bytesIn },
            { "bytes_out", r.bytesOut }, { "width", r.width }, { "height", r.height },
            { "milliseconds", r.milliseconds }, { "message", r.message } };
        if (chosen) {
            line.insert("quality", r.quality);
            line.insert("look", std::round(r.lookDistance * 1000) / 1000);
        }
        std::fputs(
            QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
    } else if (chosen && !r.onStandardError) {
        std::printf("%s: quality %d, look %.2f, %s -> %s\n", local(r.source).constData(), r.quality,
            r.lookDistance, local(fileSize(r.bytesIn)).constData(),
            local(fileSize(r.bytesOut)).constData());
        std::fflush(stdout);
    } else if (r.onStandardError) {
        std::fprintf(stderr, "velmora-batch: %s: %s\n", local(r.source).constData(),
            local(r.message).constData());
    }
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
    const double seconds = m_clock.elapsed() / 1000.0;
    // Files skipped or failed before the run took no time: the estimate counts only the
    // files the engine has finished.
    const int toReduce = int(m_toReduce.size());
    const QString left = m_reducedOrFailed == 0 || m_reducedOrFailed >= toReduce
        ? QStringLiteral("--")
        : QString::number(int(seconds * (toReduce - m_reducedOrFailed) / m_reducedOrFailed))
            + QLatin1Char('s');
    const QString counts = QStringLiteral(" %1/%2 files, %3 saved, %4 left")
                               .arg(m_done)
                               .arg(total)
                               .arg(megabytes(m_bytesIn - m_bytesOut), left);
    const int columns = barColumns();
    const int width = std::min(30, columns - int(counts.size()) - 2);
    QString line;
    if (width >= 5) {
        const int filled = total == 0 ? width : int(qint64(width) * m_done / total);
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
    const double seconds = m_clock.elapsed() / 1000.0;
    const double saved = m_bytesIn > 0 ? 100.0 * double(m_bytesIn - m_bytesOut) / m_bytesIn : 0;
    const double speed = seconds > 0 ? m_megapixels / seconds : 0;
    const int notBegun = int(m_planned.size()) - m_done;
    if (m_options.json) {
        const QJsonObject summary { { "summary", true }, { "files", int(m_planned.size()) },
            { "reduced", m_reduced }, { "kept", m_kept }, { "skipped", m_skipped },
            { "failed", m_failed }, { "left", notBegun }, { "bytes_in", m_bytesIn },
            { "bytes_out", m_bytesOut }, { "seconds", seconds }, { "megapixels", m_megapixels },
            { "interrupted", m_stopped }, { "exit_status", exitStatus() } };
        std::fputs(
            QJsonDocument(summary).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        std::fflush(stdout);
        return;
    }
    QString text = QStringLiteral("%1 files: %2 reduced, %3 kept, %4 skipped, %5 failed\n")
                       .arg(m_planned.size())
                       .arg(m_reduced)
                       .arg(m_kept)
                       .arg(m_skipped)
                       .arg(m_failed);
    if (m_stopped)
        text += QStringLiteral("interrupted: %1 files left as they were\n").arg(notBegun);
    text += QStringLiteral("%1 -> %2 (%3 % saved) in %4 s, %5 MP/s\n")
                .arg(megabytes(m_bytesIn), megabytes(m_bytesOut))
                .arg(saved, 0, 'f', 1)
                .arg(seconds, 0, 'f', 2)
                .arg(speed, 0, 'f', 1);
    std::fputs(local(text).constData(), stderr);
}

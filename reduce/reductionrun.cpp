/*
 * Drives the reduction run on the window thread. It checks the entries and the output folder, then
 * sets up a run folder and a look-ahead pool. For each row it takes that row's background result
 * and waits for it while events keep flowing. It reports invalid pictures and writes results
 * through an atomic write on another thread. Every step goes through the error trap under its own
 * number. At the end the pool and folder are torn down and freed memory is handed back off the
 * window thread.
 */
#include "reduce/reductionrun.h"

#include "app/addresses.h"
#include "app/errortrap.h"
#include "app/failure.h"
#include "platform/events.h"
#include "platform/messages.h"
#include "reduce/atomicwrite.h"
#include "reduce/heapreuse.h"
#include "reduce/lookahead.h"
#include "reduce/outputpath.h"
#include "reduce/pathhelpers.h"
#include "reduce/runandwait.h"
#include "reduce/runfolder.h"
#include "reduce/runhost.h"

#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <memory>

namespace {
const QString location = QStringLiteral("in Calderwin2021/08/31.Form1.PushButton3_Click ");
}

// Zero or less means one worker per core, and never fewer than one even when the core count is
// reported as unknown.
ReductionRun::ReductionRun(RunHost& host, int workers)
    : m_host(host)
    , m_workers(workers > 0 ? workers : std::max(1, QThread::idealThreadCount()))
{
}

QString ReductionRun::invalidPictureMessage(const QString& source)
{
    const QString crlf2 = QStringLiteral("\r\n\r\n");
    return QStringLiteral("Error #195434") + crlf2 + QStringLiteral("Invalid picture.")
        + QStringLiteral("\r\r") + QStringLiteral("Please open ") + crlf2 + source + crlf2
        + QStringLiteral("with your standard image viewer to make sure it is an image.") + crlf2
        + QStringLiteral(
            "You can also right click the file and go to Properties to make sure it is really a "
            "JPG and not a TIF incorrectly named as a JPG for example.")
        + QStringLiteral("\r\r") + QStringLiteral("After trying these things, please email ")
        + addresses::supportEmail
        + QStringLiteral(
            " with a screenshot of this error message if you have any additional questions.");
}

void ReductionRun::PushButton3_Click()
{
    // The flag blocks re-entry: letEventsRun and RunAndWait process events, so a second click
    // during the run could otherwise start a nested run.
    if (m_running)
        return;
    m_running = true;
    letEventsRun();
    reduceEntries();
    m_running = false;
}

void ReductionRun::reduceEntries()
{
    ErrorTrap trap(m_host.messages(), location);
    const QString title = m_host.applicationTitle();
    auto inform = [&](const QString& text) {
        m_host.messages().show(MessageStyle::Information, text, title);
    };

    // Both early checks return before setBusy(true), so the window is not left busy when no run
    // starts.
    if (trap.test(100, [&] { return m_host.entryCount() == 0; })) {
        trap.step(102, [&] { inform(QStringLiteral("No files added.")); });
        return;
    }
    if (trap.test(104, [&] {
            const RunOptions options = m_host.options();
            // A missing output folder is accepted only when option2 is set.
            return !IsFolder(options.folderText) && !options.option2;
        })) {
        trap.step(106, [&] {
            inform(QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return;
    }
    trap.step(108, [&] { m_host.setBusy(true); });

    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<LookAhead> lookAhead;
    trap.step(110, [&] {
        // Asks reserveForRun for workers << 27 bytes, 128 MiB per worker; with 8 workers that is 1
        // GiB.
        reserveForRun(static_cast<std::size_t>(m_workers) << 27);
        folder = std::make_unique<RunFolder>();
        // Without a valid run folder no job could have a work folder, so the step throws instead
        // of going on.
        if (!folder->isValid())
            throw Failure(75, QStringLiteral("Path/File access error: ") + folder->errorString());
        lookAhead = std::make_unique<LookAhead>(
            *folder, m_workers, [this](int row) -> std::optional<LookAhead::Job> {
                // Files ahead are started with the options as they are now; each is checked
                // again when its turn comes.
                if (row >= m_host.entryCount())
                    return std::nullopt;
                return LookAhead::Job { m_host.entryText(row), m_host.options().quality };
            });
    });

    int last = 0;
    trap.step(112, [&] { last = m_host.entryCount(); });
    // last is fixed before the loop, so rows added during the run are not reached. Rows removed
    // meanwhile end the loop through the check below.
    for (int row = 0; row < last; ++row) {
        trap.step(114, [&] {
            letEventsRun();
            m_host.setBusy(true);
        });
        // Entries removed meanwhile leave nothing to do at the end of the loop.
        if (row >= m_host.entryCount())
            break;
        QString source;
        trap.step(116, [&] { source = m_host.entryText(row); });
        QString text;
        trap.step(118, [&] {
            text = QStringLiteral("Processing: ") + FileNameOf(source)
                + QStringLiteral("..  Please wait.. ");
            // Progress is the row's share of the current count: row index 2 of 4 entries gives 3 /
            // 4 * 100 = 75.
            m_host.setProgress(double(row + 1) / m_host.entryCount() * 100, text);
            letEventsRun();
        });
        RunOptions options;
        QString output;
        trap.step(120, [&] {
            options = m_host.options();
            output = outputPathFor(source, options);
        });
        // If setting up the pool failed, lookAhead is null and each remaining row only updates the
        // progress text.
        if (!lookAhead)
            continue;

        // The source and quality read now are the job's key. take starts a fresh job unless
        // exactly this job is already scheduled for the row.
        QFuture<FileResult> work = lookAhead->take(row, { source, options.quality });
        trap.step(122, [&] {
            RunAndWait(QFuture<void>(work), m_host, text, int(m_host.progressValue()),
                m_host.entryCount());
        });
        // RunAndWait keeps handling events until work has finished, so result() returns without
        // waiting here.
        const FileResult result = work.result();

        if (result.kind == FileResult::Kind::Invalid) {
            trap.step(124, [&] { inform(invalidPictureMessage(source)); });
            continue;
        }
        trap.step(126, [&] {
            // An encode failure becomes Failure 5 carrying the first encoder's text, raised inside
            // the trap.
            if (result.kind == FileResult::Kind::EncodeFailed)
                throw Failure(5, result.failure);
            // In place, a read-only original is replaced as the user asked, and stays
            // read-only; a read-only earlier result in the output folder is left alone.
            const ReadOnlyFile readOnly
                = options.option1 ? ReadOnlyFile::Keep : ReadOnlyFile::Replace;
            // Writing a large result to a slow disk takes long enough to be felt: the window
            // keeps handling events meanwhile, and the next entry waits for it.
            QFuture<bool> writing = QtConcurrent::run(
                [output, bytes = result.bytes, journal = folder->journalPath(), readOnly] {
                    // The lambda holds its own copies of the path, bytes and journal path, so the
                    // write does not depend on result once it is running.
                    return writeFileAtomically(output, bytes, journal, readOnly);
                });
            RunAndWait(QFuture<void>(writing), m_host, text, int(m_host.progressValue()),
                m_host.entryCount());
            if (!writing.result())
                throw Failure(5, QStringLiteral("Cannot save the image. GDI+ Error:7"));
        });
        // A later entry that reads this output must see what was just written.
        lookAhead->forgetSource(output);
    }

    trap.step(128, [&] {
        // The look-ahead goes first: its destructor waits for running jobs, whose work folders lie
        // inside the run folder.
        lookAhead.reset();
        folder.reset();
        // Handing a large heap back to the system takes milliseconds: not on the window's
        // thread.
        QThreadPool::globalInstance()->start(giveBackFreedMemory);
    });
    trap.step(130, [&] {
        m_host.setBusy(false);
        m_host.setProgress(0, QStringLiteral("Progress Bar"));
    });
    trap.step(132, [&] { inform(QStringLiteral("Done.")); });
}

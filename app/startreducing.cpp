/*
 * Turns the reduction run into the window's feedback. PushButton3_Click checks the list and the
 * output folder, then starts ReductionRun. The run's signals, connected in the constructor, arrive
 * at fileStarted, fileFinished and runFinished, which drive the progress bar, the wait display and
 * the message and error boxes. All of these handlers share the ErrorTrap made at the press, so
 * they rely on a press having come first, and each guarded step is given its own number. m_running
 * spans from an accepted press to runFinished, which resets the bar, shows "Done." and then emits
 * finished().
 */
#include "app/startreducing.h"

#include "app/runhost.h"
#include "core/addresses.h"
#include "core/conversions.h"
#include "core/failure.h"
#include "files/pathhelpers.h"
#include "platform/messages.h"

#include <algorithm>

namespace {
// Given to the ErrorTrap made at each press, together with the number of every step.
const QString location = QStringLiteral("in Calderwin2021/08/31.Form1.PushButton3_Click ");

// The status the error box names when no encoder could write a picture, as the original
// encoder numbered them: a picture it refused, an empty one, a write the system refused.
constexpr int encoderRefused = 1;
constexpr int emptyPicture = 2;
constexpr int systemError = 7;

// Builds the error-box text from one of the three statuses above, e.g. status 2 gives the text
// ending in "Error:2".
QString cannotSave(int status)
{
    return QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status);
}
}

// The run reads the list and the controls through the window, as they stand at each file.
class StartReducing::Input final : public RunInput {
public:
    explicit Input(RunHost& host)
        : m_host(host)
    {
    }
    int entryCount() const override { return m_host.entryCount(); }
    QString entryText(int row) const override { return m_host.entryText(row); }
    FileOptions options() const override
    {
        const RunOptions chosen = m_host.options();
        // The first field is the negation of option1, while the folder text and the slider's codec
        // options pass through as the controls hold them at that moment.
        return { !chosen.option1, chosen.folderText, chosen.codec };
    }

private:
    RunHost& m_host;
};

// m_input is declared before m_run, so it already exists when m_run is built on it. The
// connections route each of the run's reports to this object's handlers.
StartReducing::StartReducing(RunHost& host, int workers, qint64 memoryBudget)
    : m_host(host)
    , m_input(std::make_unique<Input>(host))
    , m_run(*m_input, workers, memoryBudget)
    , m_wait(host)
{
    connect(&m_run, &ReductionRun::fileStarted, this, &StartReducing::fileStarted);
    connect(&m_run, &ReductionRun::fileFinished, this, &StartReducing::fileFinished);
    connect(&m_run, &ReductionRun::finished, this, &StartReducing::runFinished);
    // A missing journal only brings up an information box; nothing here stops or alters the run.
    connect(&m_run, &ReductionRun::journalUnavailable, this,
        [this](const QString& folder, const QString& reason) {
            inform(noJournalMessage(folder, reason));
        });
}

StartReducing::~StartReducing() = default;

// Fixed text around the source path: sections are separated by CRLF pairs, and twice by two bare
// CRs, with the support address near the end.
QString StartReducing::invalidPictureMessage(const QString& source)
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

// Kinds other than the five listed give an empty string. fileFinished calls this only for those
// five.
QString StartReducing::leftAsItIsMessage(FileOutcome::Kind kind)
{
    switch (kind) {
    case FileOutcome::Kind::Changed:
        return QStringLiteral("The file changed while it was being reduced; it was left as it is.");
    case FileOutcome::Kind::HardLinks:
        return QStringLiteral("The file has other hard links, which would keep the old picture; "
                              "it was left as it is.");
    case FileOutcome::Kind::OwnerNotKept:
        return QStringLiteral(
            "The file belongs to another user, whose ownership could not be kept; it was left "
            "as it is.");
    case FileOutcome::Kind::MoreThanOnePicture:
        return QStringLiteral(
            "The file holds more than its picture (a motion photo's video, or further pictures "
            "after the first), which the result could not keep; it was left as it is.");
    case FileOutcome::Kind::NotAJpegInPlace:
        return QStringLiteral(
            "The file is not a JPEG, and only a JPEG is replaced by its result; it was left as "
            "it is. Save the results to a folder to reduce it.");
    default:
        return QString();
    }
}

QString StartReducing::noJournalMessage(const QString& folder, const QString& reason)
{
    const QString crlf2 = QStringLiteral("\r\n\r\n");
    return QStringLiteral("Velmora cannot keep its list of temporary files in") + crlf2 + folder
        + crlf2 + QStringLiteral("(") + reason
        + QStringLiteral("). The results are written all the same, but should the program be cut "
                         "off while it writes one, the temporary file left beside it will not be "
                         "removed at the next start.");
}

void StartReducing::inform(const QString& text)
{
    m_host.messages().show(MessageStyle::Information, text, m_host.applicationTitle());
}

// The trap is re-created at each press that gets past the running check, replacing the previous
// run's trap. Either failed check shows its box, clears m_running so a later press works, and
// returns before the run starts.
void StartReducing::PushButton3_Click()
{
    if (m_running)
        return;
    m_running = true;
    ErrorTrap& trap = m_trap.emplace(m_host.messages(), location);

    if (trap.test(100, [&] { return m_host.entryCount() == 0; })) {
        trap.step(102, [&] { inform(QStringLiteral("No files added.")); });
        m_running = false;
        return;
    }
    if (trap.test(104, [&] {
            const RunOptions options = m_host.options();
            // Only option2 (results beside each original) waives the need for an existing folder.
            return !IsFolder(options.folderText) && !options.option2;
        })) {
        trap.step(106, [&] {
            inform(QStringLiteral("Folder does not exist. Please select another folder."));
        });
        m_running = false;
        return;
    }
    trap.step(108, [&] { m_host.setBusy(true); });
    // start() returns at once; everything after this happens in the signal handlers.
    m_run.start();
}

// The bar's value is the share of rows begun, e.g. row 2 (the third) of 4 entries gives (2 + 1) /
// 4 * 100 = 75.
void StartReducing::fileStarted(int row, const QString& source)
{
    ErrorTrap& trap = *m_trap;
    trap.step(114, [&] { m_host.setBusy(true); });
    QString text;
    trap.step(118, [&] {
        text = QStringLiteral("Processing: ") + FileNameOf(source)
            + QStringLiteral("..  Please wait.. ");
        m_host.setProgress(double(row + 1) / m_host.entryCount() * 100, text);
    });
    // The wait starts from the whole number the bar shows.
    trap.step(122, [&] {
        // e.g. a value of 62.5 rounds half-even to 62, which becomes the wait's starting value.
        const int shown = int(
            std::clamp<long long>(conversions::roundHalfEven(m_host.progressValue()), 0, 100));
        m_wait.start(text, shown, m_host.entryCount());
    });
}

// The wait display is stopped for every outcome before any box appears. The failure kinds throw
// Failure inside trap.step, with code 5 or 7 and the box text, all under step 126.
void StartReducing::fileFinished(const FileOutcome& outcome)
{
    ErrorTrap& trap = *m_trap;
    m_wait.stop();
    switch (outcome.kind) {
    case FileOutcome::Kind::Reduced:
        break;
    case FileOutcome::Kind::NotAPicture:
        trap.step(124, [&] { inform(invalidPictureMessage(outcome.source)); });
        break;
    case FileOutcome::Kind::EncodeFailed:
        trap.step(126, [&] {
            // A width of 0 means the picture had no pixels, so the empty-picture status; any other
            // width gives the refused status.
            throw Failure(5, cannotSave(outcome.width == 0 ? emptyPicture : encoderRefused));
        });
        break;
    case FileOutcome::Kind::WriteFailed:
        trap.step(126, [&] { throw Failure(5, cannotSave(systemError)); });
        break;
    case FileOutcome::Kind::OutOfMemory:
        // A picture too large for this machine is not a damaged file: never the invalid-picture
        // message, which would send the user looking for a fault in it.
        trap.step(126, [&] { throw Failure(7, QStringLiteral("Out of memory")); });
        break;
    case FileOutcome::Kind::Changed:
    case FileOutcome::Kind::HardLinks:
    case FileOutcome::Kind::OwnerNotKept:
    case FileOutcome::Kind::MoreThanOnePicture:
    case FileOutcome::Kind::NotAJpegInPlace:
        // These boxes name the file: nothing else tells the user which one was left.
        trap.step(126, [&] {
            throw Failure(
                5, leftAsItIsMessage(outcome.kind) + QStringLiteral("\r\n\r\n") + outcome.source);
        });
        break;
    }
}

// The pointer and the bar go back to their idle state before the "Done." box. m_running is cleared
// only after that box, and then finished() is emitted.
void StartReducing::runFinished()
{
    ErrorTrap& trap = *m_trap;
    trap.step(130, [&] {
        m_host.setBusy(false);
        m_host.setProgress(0, QStringLiteral("Progress Bar"));
    });
    trap.step(132, [&] { inform(QStringLiteral("Done.")); });
    m_running = false;
    emit finished();
}

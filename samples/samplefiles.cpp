/*
 * Records the files of the program's Samples folder as one scrambled, '|'-joined list in the
 * settings, and later reads that list back to fill the file list. Each path is first turned into
 * its file-system bytes, one Latin-1 character a byte, so the scramble works on codes of 0 to 255
 * and the path comes back byte for byte. LoadSampleFiles adds files only when RecordSampleFiles
 * has stored a list, and it asks its question whether or not it added any.
 */
#include "samples/samplefiles.h"

#include "core/settings.h"
#include "filelist/addfolder.h"
#include "filelist/filelistmodel.h"
#include "files/pathexists.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "samples/scramble.h"

#include <QFile>

const QString openSampleFolderQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

namespace {
QString sampleFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("/Samples");
}

// Paths travel through the store as their file-system bytes, one Latin-1 character a byte.
QString toBytesText(const QString& path)
{
    return QString::fromLatin1(QFile::encodeName(path));
}
QString fromBytesText(const QString& text)
{
    return QFile::decodeName(text.toLatin1());
}
}

void RecordSampleFiles(Settings& settings, const QString& programFolder)
{
    const QString folder = sampleFolder(programFolder);
    QStringList paths;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*")))
        paths << toBytesText(folder + QLatin1Char('/') + name);
    // The paths are joined before they are scrambled, so the '|' separators are scrambled along
    // with them.
    settings.setSnapshot(ScrambleText(paths.join(QLatin1Char('|')), sampleScrambleKey));
}

QStringList recordedSampleFiles(const Settings& settings)
{
    if (!settings.hasSnapshot())
        return {};
    const QString list = UnscrambleText(settings.snapshot(), sampleScrambleKey);
    QStringList paths;
    // The split runs on the unscrambled text, as it was joined. SkipEmptyParts makes an empty
    // stored list give no paths rather than one empty path.
    for (const QString& part : list.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        paths << fromBytesText(part);
    return paths;
}

bool IsInList(const FileListModel& list, const QString& path)
{
    return list.entries().contains(path, Qt::CaseSensitive);
}

void LoadSampleFiles(FileListModel& list, const Settings& settings, Messages& messages,
    Desktop& desktop, const QString& programFolder, const QString& title)
{
    // IsInList sees the entries appended earlier in this loop, so a path recorded twice is added
    // once. Files that no longer exist are skipped without a message.
    for (const QString& path : recordedSampleFiles(settings)) {
        if (PathExists(path) && !IsInList(list, path))
            list.append(path);
    }
    // Only a Yes answer opens the folder; any other answer leaves it closed.
    if (messages.show(MessageStyle::Question, openSampleFolderQuestion, title)
        == MessageAnswer::Yes)
        desktop.openFolder(sampleFolder(programFolder));
}

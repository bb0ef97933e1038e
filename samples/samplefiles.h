#pragma once

#include <QString>
#include <QStringList>

class Desktop;
class FileListModel;
class Messages;
class Settings;

// Records the full paths of the files in programFolder/Samples, scrambled, as "Snapshot".
void RecordSampleFiles(Settings& settings, const QString& programFolder);
// The recorded paths, in recorded order; none when "Snapshot" is missing.
QStringList recordedSampleFiles(const Settings& settings);

// True when some entry of the list is exactly the path, letter case included.
bool IsInList(const FileListModel& list, const QString& path);

// Appends the recorded sample files that exist and are not listed yet, then offers to open
// the sample folder in the desktop's file manager.
void LoadSampleFiles(FileListModel& list, const Settings& settings, Messages& messages,
    Desktop& desktop, const QString& programFolder, const QString& title);

// The question asked after loading the sample files.
extern const QString openSampleFolderQuestion;

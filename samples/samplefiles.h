#pragma once

#include <QString>
#include <QStringList>

class Settings;

// Records the full paths of the files in programFolder/Samples, scrambled, as "Snapshot".
void RecordSampleFiles(Settings& settings, const QString& programFolder);
// The recorded paths, in recorded order.
QStringList recordedSampleFiles(const Settings& settings);

#include "samples/samplefiles.h"

#include "app/settings.h"
#include "samples/scramble.h"

#include <QDir>
#include <QFile>

namespace {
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
    const QString folder = programFolder + QStringLiteral("/Samples");
    const QStringList names
        = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    QStringList paths;
    for (const QString& name : names)
        paths << toBytesText(folder + QLatin1Char('/') + name);
    settings.setSnapshot(ScrambleText(paths.join(QLatin1Char('|')), sampleScrambleKey));
}

QStringList recordedSampleFiles(const Settings& settings)
{
    if (!settings.hasSnapshot())
        return {};
    const QString list = UnscrambleText(settings.snapshot(), sampleScrambleKey);
    QStringList paths;
    for (const QString& part : list.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        paths << fromBytesText(part);
    return paths;
}

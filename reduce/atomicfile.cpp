/*
 * Replaces a file through QSaveFile and returns its error text on failure, or a null text when the
 * commit succeeded.
 */
#include "reduce/atomicfile.h"

#include <QSaveFile>

QString replaceFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Without the fallback, a folder where no temporary file can be made makes open fail, instead
    // of writing straight into the target.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // The reason is read before cancelWriting runs.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

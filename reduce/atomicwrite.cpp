#include "reduce/atomicwrite.h"

#include <QFileInfo>
#include <QSaveFile>

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile keeps a replaced file's permissions but adds the owner's write bit; a
    // read-only original must stay read-only.
    const QFileInfo existing(path);
    const bool replacing = existing.isFile();
    // Only the owner, group and others bits: the "user" bits describe who is asking.
    const QFile::Permissions permissions
        = existing.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    if (replacing)
        QFile::setPermissions(path, permissions);
    return true;
}

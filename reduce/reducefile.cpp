#include "reduce/reducefile.h"

#include "app/failure.h"
#include "reduce/converter.h"
#include "reduce/loadpics.h"
#include "reduce/saveasjpg.h"

#include <QFile>

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

FileResult reduceFile(const QString& source, int quality, const QString& workFolder)
{
    PictureHolder holder;
    if (!LoadPictureFile(holder, source))
        return {};

    const QString nef = workFolder + QStringLiteral("/temp.nef");
    const QString jpg = workFolder + QStringLiteral("/temp.jpg");
    // Only a temp.jpg written for this picture may count as the converter's result.
    QFile::remove(jpg);
    QFile::remove(nef);
    FileResult result;
    if (QFile::copy(source, nef) && convertPicture(nef, jpg, quality, &*holder.picture)) {
        result.bytes = readAll(jpg);
        if (!result.bytes.isEmpty())
            result.kind = FileResult::Kind::Converted;
    }
    QFile::remove(jpg);
    QFile::remove(nef);
    if (result.kind == FileResult::Kind::Converted)
        return result;

    try {
        result.bytes = encodeBaselineJpeg(*holder.picture, quality);
        result.kind = FileResult::Kind::FirstEncoder;
    } catch (const Failure& failure) {
        result.kind = FileResult::Kind::EncodeFailed;
        result.failure = failure.description();
    } catch (const std::exception& error) {
        result.kind = FileResult::Kind::EncodeFailed;
        result.failure = QString::fromLocal8Bit(error.what());
    }
    return result;
}

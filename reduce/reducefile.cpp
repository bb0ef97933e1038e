#include "reduce/reducefile.h"

#include "app/failure.h"
#include "reduce/converter.h"
#include "reduce/jpegcoefficients.h"
#include "reduce/loadpics.h"
#include "reduce/picturefile.h"
#include "reduce/saveasjpg.h"

#include <QFile>

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// temp.nef lives only until the converter has read it: a plain write, no flush to the disk.
bool writeScratch(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size()
        && file.flush();
}
}

FileResult reduceFile(const QString& source, int quality, const QString& workFolder)
{
    // The source is read once: the bytes checked are the bytes the converter gets as temp.nef.
    const DecodeLimits limits;
    const std::optional<QByteArray> bytes = readPictureFile(source, limits.maxFileBytes);
    if (!bytes)
        return {};
    // A JPEG the converter re-encodes from its coefficients is checked by reading them, under
    // the loader's rules; its pixels are decoded only if the first encoder has to step in.
    std::optional<JpegCoefficients> coefficients;
    if (isJpegData(*bytes))
        coefficients = readJpegCoefficients(*bytes, limits);
    PictureHolder holder;
    auto load = [&] {
        holder.picture = decodePicture(*bytes, limits);
        return holder.hasPicture();
    };
    if (!coefficients && !load())
        return {};

    const QString nef = workFolder + QStringLiteral("/temp.nef");
    const QString jpg = workFolder + QStringLiteral("/temp.jpg");
    // Only a temp.jpg written for this picture may count as the converter's result.
    QFile::remove(jpg);
    QFile::remove(nef);
    FileResult result;
    if (writeScratch(nef, *bytes)
        && convertPicture(nef, jpg, quality, holder.picture ? &*holder.picture : nullptr,
            coefficients ? &*coefficients : nullptr)) {
        result.bytes = readAll(jpg);
        if (!result.bytes.isEmpty())
            result.kind = FileResult::Kind::Converted;
    }
    QFile::remove(jpg);
    QFile::remove(nef);
    if (result.kind == FileResult::Kind::Converted)
        return result;

    coefficients.reset();
    if (!holder.hasPicture() && !load())
        return {};
    try {
        result.bytes = encodeBaselineJpeg(*holder.picture, quality);
        // An empty result would replace the original with nothing.
        result.kind = result.bytes.isEmpty() ? FileResult::Kind::EncodeFailed
                                             : FileResult::Kind::FirstEncoder;
        if (result.bytes.isEmpty())
            result.failure = encodeFailureText(*holder.picture);
    } catch (const Failure& failure) {
        result.kind = FileResult::Kind::EncodeFailed;
        result.failure = failure.description();
    } catch (const std::exception& error) {
        result.kind = FileResult::Kind::EncodeFailed;
        result.failure = QString::fromLocal8Bit(error.what());
    }
    return result;
}

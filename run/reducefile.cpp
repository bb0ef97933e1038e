#include "run/reducefile.h"

#include "files/picturefile.h"
#include "jpeg/lossless.h"

#include <QElapsedTimer>

FileResult reduceFile(const QString& source, int quality, bool lossless, jpeg::Strip strip)
{
    QElapsedTimer timer;
    timer.start();
    const jpeg::DecodeLimits limits;
    FileResult result;
    const std::optional<QByteArray> bytes = readPictureFile(source, limits.maxFileBytes);
    if (!bytes)
        return result;
    result.sourceBytes = bytes->size();
    jpeg::Result reduced = lossless
        ? jpeg::repack(*bytes, limits, strip)
        : jpeg::reencode(*bytes, quality, jpeg::Tuning::standard(), limits, strip);
    result.problem = reduced.problem;
    result.message = reduced.message;
    result.width = reduced.width;
    result.height = reduced.height;
    switch (reduced.status) {
    case jpeg::Status::Ok:
        result.kind = FileResult::Kind::Converted;
        break;
    case jpeg::Status::Warning:
        result.kind = FileResult::Kind::FirstEncoder;
        break;
    case jpeg::Status::Fatal:
        result.kind = reduced.problem == jpeg::Problem::NotAPicture
            ? FileResult::Kind::Invalid
            : FileResult::Kind::EncodeFailed;
        break;
    }
    result.bytes = std::move(reduced.bytes);
    result.milliseconds = timer.elapsed();
    return result;
}

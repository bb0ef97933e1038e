/*
 * Reads one source, opens it in the codec, takes the picture's memory share from an optional
 * budget, re-encodes it and turns the codec's status into a FileResult kind. The codec must be
 * opened before memoryNeeded() is asked, and the share must be held before reencode() runs.
 * reduceFile wraps all of this, so a failed allocation at any step becomes an OutOfMemory result.
 */
#include "run/reducefile.h"

#include "files/picturefile.h"
#include "run/memorybudget.h"

#include <QElapsedTimer>
#include <new>

namespace {
// The result is taken by value, so fields filled before the failure, such as readFrom and
// sourceBytes, are kept.
FileResult outOfMemory(FileResult result, const char* message)
{
    result.kind = FileResult::Kind::OutOfMemory;
    result.message = QString::fromLatin1(message);
    return result;
}

FileResult reduce(
    jpeg::Codec& codec, const QString& source, const jpeg::Options& options, MemoryBudget* budget)
{
    QElapsedTimer timer;
    timer.start();
    const jpeg::DecodeLimits& limits = options.limits;
    FileResult result;
    const std::optional<QByteArray> bytes
        = readPictureFile(source, limits.maxFileBytes, &result.readFrom, &result.message);
    // On a failed read, readPictureFile has filled message, and kind stays at its default,
    // NotAPicture.
    if (!bytes)
        return result;
    result.sourceBytes = bytes->size();

    // Its headers, read once, tell what the picture needs; a file whose headers are not a
    // picture's is refused by the codec before it allocates anything large.
    codec.open(*bytes, options);
    result.jpeg = codec.isJpeg();
    // Without a budget, need is 0 and the acquire step below is skipped.
    const qint64 need = budget ? codec.memoryNeeded() : 0;
    // The destructor gives the held bytes back on every return below, and also when reencode()
    // throws on its way out to reduceFile's catch.
    struct Share {
        MemoryBudget* budget = nullptr;
        qint64 bytes = 0;
        ~Share()
        {
            if (budget)
                budget->release(bytes);
        }
    } share;
    if (need > 0) {
        switch (budget->acquire(need)) {
        case MemoryBudget::Grant::Held:
            share.budget = budget; // given back when the reduction is over
            share.bytes = need;
            break;
        case MemoryBudget::Grant::TooLarge:
            codec.close();
            return outOfMemory(result, "the picture needs more memory than the run may use");
        case MemoryBudget::Grant::Abandoned:
            codec.close();
            return result; // the run is over: nobody takes this result
        }
    }
    jpeg::Result reduced = codec.reencode();
    result.message = reduced.message;
    result.width = reduced.width;
    result.height = reduced.height;
    result.quality = reduced.quality;
    result.resized = reduced.resized;
    result.lookDistance = reduced.lookDistance;
    switch (reduced.status) {
    case jpeg::Status::Ok:
        result.kind = FileResult::Kind::Encoded;
        break;
    case jpeg::Status::Warning:
        result.kind = FileResult::Kind::EncodedWithoutMetadata;
        break;
    case jpeg::Status::Fatal:
        switch (reduced.problem) {
        case jpeg::Problem::NotAPicture:
            result.kind = FileResult::Kind::NotAPicture;
            break;
        case jpeg::Problem::OutOfMemory:
            result.kind = FileResult::Kind::OutOfMemory;
            break;
        case jpeg::Problem::MoreThanOnePicture:
            result.kind = FileResult::Kind::MoreThanOnePicture;
            break;
        default:
            result.kind = FileResult::Kind::EncodeFailed;
            break;
        }
        break;
    }
    result.bytes = std::move(reduced.bytes);
    // The source's bytes are held only when a JPEG's result is not smaller: a 900 000-byte source
    // that yields 950 000 bytes keeps its own bytes, so the caller can write them without reading
    // the file again.
    if (result.jpeg && result.bytes.size() >= bytes->size())
        result.source = *bytes;
    result.milliseconds = timer.elapsed();
    return result;
}
}

FileResult reduceFile(
    jpeg::Codec& codec, const QString& source, const jpeg::Options& options, MemoryBudget* budget)
{
    try {
        return reduce(codec, source, options, budget);
    } catch (const std::bad_alloc&) {
        // Reading the file, re-packing it or holding its result took more than the system gave.
        return outOfMemory(FileResult(), "out of memory");
    }
}

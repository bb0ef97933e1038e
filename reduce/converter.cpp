#include "reduce/converter.h"

#include "reduce/atomicwrite.h"
#include "reduce/bestjpeg.h"
#include "reduce/loadpics.h"
#include "reduce/picturefile.h"

bool convertPicture(
    const QString& inputPath, const QString& outputPath, int quality, const DecodedPicture* decoded)
{
    const DecodeLimits limits;
    // Read once: the metadata comes from these bytes, and the pixels too unless given.
    const std::optional<QByteArray> bytes = readPictureFile(inputPath, limits.maxFileBytes);
    if (!bytes)
        return false;
    std::optional<DecodedPicture> own;
    if (!decoded) {
        own = decodePicture(*bytes, limits);
        if (!own)
            return false;
        decoded = &*own;
    }
    std::optional<JpegSourceInfo> source;
    if (isJpegData(*bytes)) {
        source = readJpegMetadata(*bytes);
        if (!source)
            return false;
    }
    const QByteArray jpeg = encodeBestJpeg(*decoded, quality, source ? &*source : nullptr);
    return !jpeg.isEmpty() && writeFileAtomically(outputPath, jpeg);
}

/*
 * Re-encodes one picture file as a JPEG. The bytes are read once, and a JPEG source also supplies
 * its metadata. Coefficients, whether given or read here, take precedence over decoded pixels. The
 * result is written atomically.
 */
#include "reduce/converter.h"

#include "reduce/atomicwrite.h"
#include "reduce/bestjpeg.h"
#include "reduce/loadpics.h"
#include "reduce/picturefile.h"

bool convertPicture(const QString& inputPath, const QString& outputPath, int quality,
    const DecodedPicture* decoded, JpegCoefficients* coefficients)
{
    const DecodeLimits limits;
    // Read once: the metadata comes from these bytes, and the picture too unless given.
    const std::optional<QByteArray> bytes = readPictureFile(inputPath, limits.maxFileBytes);
    if (!bytes)
        return false;
    std::optional<JpegSourceInfo> source;
    std::optional<JpegCoefficients> ownCoefficients;
    if (isJpegData(*bytes)) {
        source = readJpegMetadata(*bytes);
        // A JPEG whose metadata cannot be read fails outright instead of falling back to its
        // pixels.
        if (!source)
            return false;
        if (!decoded && !coefficients) {
            ownCoefficients = readJpegCoefficients(*bytes, limits);
            // When the coefficients cannot be read, coefficients stays null and the picture is
            // decoded from its pixels below.
            if (ownCoefficients)
                coefficients = &*ownCoefficients;
        }
    }
    const JpegSourceInfo* info = source ? &*source : nullptr;
    QByteArray jpeg;
    if (coefficients) {
        jpeg = encodeBestJpeg(std::move(*coefficients), quality, info);
    } else {
        std::optional<DecodedPicture> own;
        if (!decoded) {
            own = decodePicture(*bytes, limits);
            if (!own)
                return false;
            decoded = &*own;
        }
        jpeg = encodeBestJpeg(*decoded, quality, info);
    }
    // An empty encode counts as failure, so no empty file ever replaces the output.
    return !jpeg.isEmpty() && writeFileAtomically(outputPath, jpeg);
}

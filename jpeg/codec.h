#pragma once

#include "jpeg/options.h"
#include "jpeg/picture.h"

#include <QByteArray>
#include <QString>
#include <limits>

// The codec's face: bytes in, bytes out. Nothing here knows files, paths or windows; every call
// is safe on any thread and keeps no state between calls.
namespace jpeg {

// How a call ended.
enum class Status {
    Ok,
    Warning, // a result, but not all that was asked for: the message says what was given up
    Fatal, // no result
};

// What kept a call from giving all it was asked for, for callers that act on the kind.
enum class Problem {
    None,
    NotAPicture, // not a picture the codec reads: wrong format, corrupt, or past the limits
    MetadataLost, // written by the baseline encoder, without the source's metadata
    NotEncodable, // a picture, but no encoder could write it
    OutOfMemory, // the memory to decode or encode it could not be had: nothing about the file
    // A JPEG followed in its file by more (a motion photo's video, further pictures) that a
    // result could not keep, or whose pointers into it do not match the file: left as it is.
    MoreThanOnePicture,
    DoesNotFit, // larger than the byte budget even at quality 1
};

// The result of a call. The bytes are a complete JPEG file owned by the result; they are empty
// when the status is Fatal. The message is empty when the status is Ok.
struct Result {
    Status status = Status::Fatal;
    Problem problem = Problem::None;
    QByteArray bytes;
    QString message;
    int width = 0, height = 0;
    int quality = 0; // the quality the result was written at (a byte budget may lower it)
    bool resized = false; // made smaller to fit a size
    // With options.look: how far the result looks from its source on the search's sample, in
    // butteraugli's units (LookReference); NaN otherwise.
    double lookDistance = std::numeric_limits<double>::quiet_NaN();

    bool hasBytes() const { return status != Status::Fatal; }
};

// Re-encodes a picture file held in memory (JPEG, BMP, GIF, ICO or CUR) as the smallest JPEG the
// codec writes at the options' quality (brought within 1..100). With options.lossless, a JPEG's
// own coefficients are only re-packed (lossless.h) and the quality is not used. A JPEG keeps its
// EXIF (orientation included), ICC profile, XMP, IPTC, comments and colour space, and is re-encoded
// from its own coefficients where its layout allows, never through its pixels. Should the
// optimising encoder fail, the pixels go through the baseline encoder instead: a Warning with
// Problem::MetadataLost. The metadata options.strip names is left out (strippedSegments()). What
// follows a JPEG's picture in its file is kept after the result's, byte for byte, with the pointers
// into it corrected (trailer.h); a file where that cannot be done soundly is refused with
// Problem::MoreThanOnePicture. The optimising encoder's results carry the codec's mark
// (jpeg/ownmark.h); a picture whose mark holds and names this quality or a lower one is returned
// as it is (re-packed without what options.strip names).
//
// With options.fit, a picture larger than the size it allows (as it displays) is decoded at the
// smallest DCT scale still at least that size, filtered down (resize.h) and encoded from its
// pixels, its EXIF's pixel dimensions set to the new size and its orientation kept; one within it
// keeps its coefficients. With a byte budget the result is the one at the highest quality up to
// options.quality that fits (Result::quality); when even quality 1 does not, Fatal with
// Problem::DoesNotFit.
//
// With options.look above 0 the quality is not used: the result is encoded at the lowest quality
// (30..95) whose result looks at most that far from the source (searchQuality() on a sample of
// the source's pixels, decoded once), and result.lookDistance is the result's own distance on
// that sample.
Result reencode(const QByteArray& file, const Options& options);

// The most memory a reencode of file holds at once, in bytes, worked out from its headers
// alone: the file and its result, the decoder's coefficient arrays or pixels, the encoder's
// arrays. 0 when the headers are not a picture's or are past the limits: the reencode then
// refuses the file before allocating anything large.
qint64 memoryToReencode(const QByteArray& file, const DecodeLimits& limits = {});
// The same for a fitted reencode, which may also hold a picture being filtered down.
qint64 memoryToReencode(const QByteArray& file, const Fit& fit, const DecodeLimits& limits = {});

// Encodes pixels as a baseline JPEG at the options' quality (brought within 1..100): 4:2:0, no
// metadata.
Result encode(const DecodedPicture& pixels, const Options& options);

} // namespace jpeg

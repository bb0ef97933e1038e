#pragma once

#include "jpeg/formats.h"
#include "jpeg/options.h"
#include "jpeg/picture.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <memory>

// The codec's face, the only header of jpeg/ that the rest of the program includes: bytes in,
// bytes out. Nothing here knows files, paths or windows. The free functions are safe on any
// thread and keep no state between calls; a Codec keeps its own, for the worker that owns it.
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

// A reencode in steps, modelled on TurboJPEG's handles: a worker keeps one and reuses it from
// file to file, and it keeps libjpeg's decompressor between them. open() reads a file's headers,
// once, and keeps what they say; memoryNeeded() and reencode() work from that. One file at a time,
// on one thread at a time.
class Codec {
public:
    Codec();
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Opens a picture file held in memory (shared, not copied) for the options, and reads its
    // headers. False when the file is refused already: larger than the limits read, a JPEG whose
    // headers do not read or whose pixels are past the limits. reencode() then gives the refusal,
    // having allocated nothing large. Whatever an earlier file left is dropped.
    bool open(const QByteArray& file, const Options& options);

    // The most memory reencode() holds at once, in bytes, from the headers alone: the file and
    // its result, the decoder's coefficient arrays or pixels, the encoder's arrays, and with a
    // size to fit a picture being filtered down. 0 when the file was refused, or is not a picture
    // of a format the codec reads.
    qint64 memoryNeeded() const;

    // Whether the file last opened is a JPEG, by its first bytes.
    bool isJpeg() const;

    // Re-encodes the picture file open (JPEG, BMP, GIF, ICO or CUR) as the smallest JPEG the
    // codec writes at the options' quality (brought within 1..100). With options.lossless, a JPEG's
    // own coefficients are only re-packed (lossless.h) and the quality is not used. A JPEG keeps
    // its EXIF (orientation included), ICC profile, XMP, IPTC, comments and colour space, and is
    // re-encoded from its own coefficients where its layout allows, never through its pixels.
    // Should the optimising encoder fail, the pixels go through the baseline encoder instead: a
    // Warning with Problem::MetadataLost. The metadata options.strip names is left out
    // (strippedSegments()). What follows a JPEG's picture in its file is kept after the result's,
    // byte for byte, with the pointers into it corrected (trailer.h); a file where that cannot be
    // done soundly is refused with Problem::MoreThanOnePicture. The optimising encoder's results
    // carry the codec's mark (jpeg/ownmark.h); a picture whose mark holds and names this quality or
    // a lower one is returned as it is (re-packed without what options.strip names).
    //
    // With options.fit, a picture larger than the size it allows (as it displays) is decoded at the
    // smallest DCT scale still at least that size, filtered down (resize.h) and encoded from its
    // pixels, its EXIF's pixel dimensions set to the new size and its orientation kept; one within
    // it keeps its coefficients. With a byte budget the result is the one at the highest quality up
    // to options.quality that fits (Result::quality); when even quality 1 does not, Fatal with
    // Problem::DoesNotFit.
    //
    // With options.look above 0 the quality is not used: the result is encoded at the lowest
    // quality (30..95) whose result looks at most that far from the source (searchQuality() on a
    // sample of the source's pixels, decoded once), and result.lookDistance is the result's own
    // distance on that sample.
    //
    // Once an open: the file is done with afterwards, its arrays freed, the decompressor kept.
    Result reencode();
    // Done with the file open without a reencode: it is dropped with what was read of it.
    void close();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A reencode on a codec of its own, for a single file.
Result reencode(const QByteArray& file, const Options& options);

// Encodes pixels as a baseline JPEG at the options' quality (brought within 1..100): 4:2:0, no
// metadata.
Result encode(const DecodedPicture& pixels, const Options& options);

} // namespace jpeg

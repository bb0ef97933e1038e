#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Files that hold more than one picture, as phones and cameras write them: a motion photo (a
// JPEG, then a video, described by the JPEG's XMP) and a multi-picture file (a JPEG whose MPF
// index in APP2 points at a second JPEG after it). Made by hand, with readers of their own to
// check a result by, so the checks do not lean on the program's code.
namespace fixtures {

// Bytes that start like an MP4 (an ftyp box, then an mdat box of a counted pattern): a video as
// far as a JPEG's reader can tell.
QByteArray mp4Like(int bytes);

struct MotionPhotoOptions {
    int videoBytes = 3000;
    bool elements = false; // the directory's lengths as elements rather than attributes
    bool primaryLength = false; // the directory gives the picture's own length
    qint64 padding = 0; // zero bytes between the picture and the video (the picture's padding)
    // Set to lie: the offset and the video's length given in the XMP, instead of the true ones.
    std::optional<qint64> microVideoOffset, videoLength;
    int width = 64, height = 48; // the picture's
};
// A JPEG (64 x 48 unless asked) with a motion photo's XMP (MicroVideo, MicroVideoOffset, and the
// container directory of the picture and its video), followed by the video.
QByteArray motionPhoto(const MotionPhotoOptions& options = {});

// A multi-picture file: a 64 x 48 JPEG with an MPF index (in its byte order) and an EXIF
// block before it, then a 32 x 24 JPEG. With lie, the second entry points into the first
// picture.
QByteArray multiPictureFile(bool bigEndian, bool lie = false);
// The second picture of multiPictureFile, as it was appended.
QByteArray secondPicture();

// The offset past the first end marker (0xFFD9) that follows the last scan header: the first
// picture's end in a file whose entropy-coded data holds no 0xFFD9 (every marker is escaped).
qsizetype firstPictureEnd(const QByteArray& file);

// MicroVideoOffset of the first XMP packet; -1 when there is none.
qint64 microVideoOffsetOf(const QByteArray& file);
// The directory's first item's Length attribute; -1 when there is none.
qint64 primaryLengthOf(const QByteArray& file);

// The MPF index of a file: each picture's size and its offset in the file (the index's offsets
// plus its TIFF header's); nothing when there is none.
struct PictureEntry {
    qint64 size = 0;
    qint64 at = 0;
};
std::optional<QList<PictureEntry>> pictureEntries(const QByteArray& file);

}

#pragma once

#include "jpeg/picture.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <optional>

// Pictures made by the tests themselves: JPEG variants through libjpeg, other formats through
// QImage or by hand.
namespace fixtures {
// A deterministic photo-like picture: smooth shading, edges and fine grain.
QImage photoLike(int width, int height);

struct JpegMarker {
    int code; // JPEG_APP0 + n or JPEG_COM
    QByteArray data;
};
struct JpegOptions {
    enum class Kind { Rgb, Gray, Cmyk, Ycck } kind = Kind::Rgb;
    int width = 64;
    int height = 48;
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    // Progressive with every band of every component in its own scan, refined bit by bit:
    // about two thousand scans for a colour picture.
    bool manyScans = false;
    // Progressive with the DC of every component in one scan, then each AC coefficient of each
    // component in a scan of its own, without refinement: a valid file, every block read 64
    // times.
    bool singleCoefficientScans = false;
    int restartRows = 0; // a restart marker every this many rows of blocks (0: none)
    // Luma's sampling factors in a colour picture: 2 x 2 is 4:2:0, 2 x 1 is 4:2:2, 1 x 1 4:4:4.
    int lumaH = 2, lumaV = 2;
    QList<JpegMarker> markers;
};
QByteArray makeJpeg(const JpegOptions& options);
// The pixels makeJpeg encodes for these options (RGB888, or Grayscale8 for Gray; CMYK pictures
// are made from the RGB picture).
QImage sourceOf(const JpegOptions& options);

// Metadata segments as cameras and editors write them.
QByteArray exifWithOrientation(int orientation);
QList<QByteArray> iccSegments(int count, int bytesEach);
QByteArray xmpPacket();
QByteArray iptcBlock();

// EXIF with a location, as phones write it: IFD0 holds the tags given, in that order, from
// Make (0x010F, its text stored outside the entry), Orientation (0x0112), GPSInfo (0x8825) and
// XPComment (0x9C9C, bytes stored outside the entry); an IFD1 follows IFD0; the GPS directory
// holds the version, latitude and longitude (their rationals stored outside it).
QByteArray exifWithGps(bool bigEndian, const QList<int>& ifd0Tags, int orientation = 6);
// The latitude's rationals as exifWithGps stores them: bytes no stripped file may hold.
QByteArray gpsLatitudeBytes(bool bigEndian);
// An XMP packet with GPS properties in the three forms writers use, beside a title and an
// exposure time that are no location.
QByteArray xmpWithGps();
// The places a file names besides its coordinates, each a word no stripped file may hold:
// placeNames() lists them.
QStringList placeNames();
// Photoshop's APP13 block whose IPTC record holds a caption ("Beach!") and every place dataset
// (content location name, city, sub-location, province, country code and name).
QByteArray iptcWithPlaces();
// An XMP packet naming the places as photo tools write them (photoshop:City, State and Country
// as attributes, Iptc4xmpCore:Location and CountryCode as elements, IPTC Extension's
// LocationShown as a structure), beside a title ("Harbour") that is no place.
QByteArray xmpWithPlaces();

// IFD0 of an EXIF segment as a reader walks it; nothing when it cannot be walked.
struct ExifEntry {
    int tag = 0, type = 0;
    quint32 count = 0;
    quint32 value = 0; // the first SHORT for a SHORT, else the 4 bytes as a LONG
};
struct ExifIfd0 {
    QList<ExifEntry> entries;
    quint32 next = 0; // the offset of IFD1
};
std::optional<ExifIfd0> readExifIfd0(const QByteArray& segment);

// A 32 x 32 extended sequential JPEG with 16-bit steps (32767) and AC values of +-1000: its
// coefficients are far past what any 8-bit step can hold.
QByteArray jpegWithWideSteps();
// A JPEG whose frame header claims width x height over a few bytes of data.
QByteArray jpegClaiming(int width, int height, bool progressive);
// A progressive grayscale JPEG of width x height whose first scan gives every block a DC of 0
// and whose other scans - 1 scans each hold only end-of-band runs over all 63 AC coefficients:
// a few bytes each that still make a decoder visit every block. Each scan is a valid step of
// the progression, so the file decodes without a warning.
QByteArray progressiveWithEmptyScans(int width, int height, int scans);
// A small GIF (LZW written by hand, since Qt has no GIF writer).
QByteArray makeGif(int width, int height);
// QImage's writer for bmp, png, ico; "cur" is an icon file with the cursor type.
QByteArray makeImageFile(const QImage& image, const char* format);

// libjpeg-turbo's own best baseline: 4:2:0, optimised Huffman tables, at the quality.
QByteArray optimisedBaseline(const jpeg::DecodedPicture& picture, int quality);

// Decodes with libjpeg, counting warnings: a clean decode has none.
struct JpegInspection {
    bool decoded = false;
    int warnings = 0;
    int width = 0, height = 0, components = 0;
    int colorSpace = 0; // J_COLOR_SPACE of the file
    bool progressive = false, arithmetic = false, adobeMarker = false;
    int lumaQuant0 = 0; // first entry of quantisation table 0
    int hSampling0 = 0, vSampling0 = 0; // sampling factors of the first component
    QList<JpegMarker> markers; // APPn and COM in file order
    QByteArray pixels; // decoded in the file's output colour space
};
JpegInspection inspectJpeg(const QByteArray& jpeg);

// Mean SSIM of two 8-bit single-channel planes of equal size (8x8 windows, step 4).
double ssim(const unsigned char* a, const unsigned char* b, int width, int height);
// Luma plane (BT.601) of RGB888 pixels.
QByteArray lumaOf(const QByteArray& rgb, int width, int height);
}

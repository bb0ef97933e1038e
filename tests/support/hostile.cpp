/*
 * Builds the catalogue of hostile test inputs: JPEGs made through the fixtures and then damaged in
 * chosen places, hand-built headers of other formats that lie about their size, and file names
 * that strain the file system. Each Case pairs its bytes and file name with the outcome expected
 * when reducing to a folder and in place. segmentAt and scanDataAt walk the JPEG segments to find
 * where to damage. checkJpeg decodes a file with libjpeg and reports its size, kept segments and
 * warnings. expectedFor uses checkJpeg, or Qt's reader for other formats, to say what a reduced
 * result must match.
 */
#include "support/hostile.h"

#include "jpeg/libjpeghandles.h"
#include "support/fixtures.h"
#include "support/multipicture.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace jpeg;

using fixtures::JpegMarker;
using fixtures::JpegOptions;
using Kind = fixtures::JpegOptions::Kind;

namespace hostile {
namespace {
    // A fixture that cannot be built ends the whole test process, so no test runs on missing
    // bytes.
    [[noreturn]] void fail(const char* what)
    {
        std::fprintf(stderr, "hostile fixture failed: %s\n", what);
        std::abort();
    }

    // TIFF, BMP and GIF fields are little-endian; the JPEG helpers below read and write big-endian
    // lengths.
    QByteArray le16(int value)
    {
        QByteArray bytes(2, '\0');
        qToLittleEndian<quint16>(static_cast<quint16>(value), bytes.data());
        return bytes;
    }
    QByteArray le32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(value, bytes.data());
        return bytes;
    }
    void putBe16(QByteArray& bytes, qsizetype at, int value)
    {
        bytes[at] = char((value >> 8) & 0xFF);
        bytes[at + 1] = char(value & 0xFF);
    }
    int be16At(const QByteArray& bytes, qsizetype at)
    {
        return (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
    }

    // Offset of the first segment with this marker, walking the segments from the start (a
    // search for the two bytes could hit table data). -1 when it comes after the first scan.
    qsizetype segmentAt(const QByteArray& jpeg, int marker)
    {
        // Offset 2 is just past the start-of-image marker. Each segment is FF, its code and a
        // two-byte length that counts itself but not the marker, so the next segment starts 2 +
        // length further on: an APP0 at 2 with length 16 puts the next segment at 20. The walk
        // stops when fewer than 4 bytes remain or a segment does not begin with FF.
        qsizetype at = 2;
        while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
            const int code = uchar(jpeg[at + 1]);
            // The code is checked before the start-of-scan test, so asking for 0xDA itself finds
            // the start-of-scan segment.
            if (code == marker)
                return at;
            if (code == 0xDA)
                return -1;
            at += 2 + be16At(jpeg, at + 2);
        }
        return -1;
    }
    // The first byte of entropy-coded data.
    qsizetype scanDataAt(const QByteArray& jpeg)
    {
        const qsizetype sos = segmentAt(jpeg, 0xDA);
        if (sos < 0)
            fail("no scan");
        // Scan data begins right after the start-of-scan header, whose length is read from its own
        // two length bytes.
        return sos + 2 + be16At(jpeg, sos + 2);
    }

    JpegOptions small(Kind kind = Kind::Rgb)
    {
        // 64 x 48 pixels of the given kind, with every other option at its default.
        JpegOptions options;
        options.kind = kind;
        options.width = 64;
        options.height = 48;
        return options;
    }
    QByteArray jpeg(JpegOptions options, QList<JpegMarker> markers = {})
    {
        // The given markers replace any that are already in options.
        options.markers = markers;
        return fixtures::makeJpeg(options);
    }

    QByteArray flipBits(QByteArray bytes, QList<double> where)
    {
        // last stops three bytes short of the end, so the flips stay clear of the final bytes.
        // Each fraction picks a byte between the scan start and last: with the scan at 600 in a
        // 2003-byte file, last is 2000 and 0.25 hits 600 + 350 = 950. XOR with 0x10 toggles one
        // bit there.
        const qsizetype first = scanDataAt(bytes), last = bytes.size() - 3;
        for (double fraction : where)
            bytes[first + qsizetype((last - first) * fraction)] ^= char(0x10);
        return bytes;
    }

    QByteArray withSofSize(QByteArray bytes, int width, int height)
    {
        // Only the baseline start-of-frame (0xC0) is looked for. After its marker and length come
        // one precision byte, then the height at +5 and the width at +7, both big-endian.
        const qsizetype sof = segmentAt(bytes, 0xC0);
        putBe16(bytes, sof + 5, height);
        putBe16(bytes, sof + 7, width);
        return bytes;
    }

    // A little-endian TIFF of 2 x 2 RGB pixels, uncompressed: a real picture, just not one
    // this program takes.
    QByteArray tiff()
    {
        QByteArray t("II*\0", 4);
        t += le32(8);
        const int entries = 9;
        // The directory holds 2 bytes of count, 9 entries of 12 bytes and 4 bytes for the next
        // directory. So the bits-per-sample values sit at 8 + 2 + 108 + 4 = 122, and the pixels,
        // after three 2-byte values, sit at 128.
        const quint32 bitsAt = 8 + 2 + entries * 12 + 4, pixelsAt = bitsAt + 6;
        t += le16(entries);
        auto entry = [&](int tag, int type, quint32 count, quint32 value) {
            t += le16(tag) + le16(type) + le32(count);
            // A single 16-bit value fits in the entry's 4-byte value field: it fills the first two
            // bytes and the rest is padding. Anything else is written as a 32-bit value or offset.
            t += type == 3 && count == 1 ? le16(int(value)) + le16(0) : le32(value);
        };
        entry(256, 3, 1, 2); // width
        entry(257, 3, 1, 2); // height
        // Three values do not fit in the entry, so it points at bitsAt, which is filled in below.
        entry(258, 3, 3, bitsAt); // 8 bits per sample
        entry(259, 3, 1, 1); // no compression
        entry(262, 3, 1, 2); // RGB
        entry(273, 4, 1, pixelsAt);
        entry(277, 3, 1, 3); // samples per pixel
        entry(278, 3, 1, 2); // rows per strip
        entry(279, 4, 1, 12); // strip bytes
        // A next-directory offset of 0 ends the chain of directories.
        t += le32(0);
        t += le16(8) + le16(8) + le16(8);
        // Twelve bytes: 2 x 2 pixels of 3 samples each, matching the strip byte count above.
        t += QByteArray("\xFF\0\0\0\xFF\0\0\0\xFF\x80\x80\x80", 12);
        return t;
    }

    // A BMP header claiming width x height, with a few bytes of pixels.
    QByteArray bmpClaiming(int width, int height)
    {
        QByteArray b("BM");
        // The 14-byte file header and the 40-byte info header make 54, the pixel offset. The file
        // size counts 16 bytes of pixels after them.
        b += le32(54 + 16) + le32(0) + le32(54);
        b += le32(40) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(24);
        b += le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
        // Sixteen bytes are far fewer than the claimed size needs at 24 bits a pixel: 8000 x 8000
        // alone would need 192 million.
        return b + QByteArray(16, '\x7F');
    }

    // A run-length BMP (8 bits, two colours) claiming width x height over a few hundred bytes of
    // runs and an end of picture.
    QByteArray rleBmpClaiming(int width, int height)
    {
        QByteArray runs;
        // 200 two-byte runs make 400 bytes; the two-byte end code brings the total to 402.
        for (int i = 0; i < 200; ++i)
            runs += QByteArray("\xFF\x01", 2);
        runs += QByteArray("\0\x01", 2);
        // The pixels follow the 14-byte file header, the 40-byte info header and an 8-byte palette
        // of two 4-byte entries.
        const quint32 offset = 14 + 40 + 8;
        QByteArray b("BM");
        b += le32(offset + quint32(runs.size())) + le32(0) + le32(offset);
        b += le32(40) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(8);
        // Compression 1 is run-length coding of 8-bit pixels; the two 2s give the number of
        // colours used and important.
        b += le32(1) + le32(quint32(runs.size())) + le32(2835) + le32(2835) + le32(2) + le32(2);
        b += QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8);
        return b + runs;
    }

    // A GIF whose screen and frame claim width x height over a few bytes of data.
    QByteArray gifClaiming(int width, int height)
    {
        QByteArray g("GIF89a");
        // The logical screen size comes first, then flags announcing a two-entry global colour
        // table, then the background and aspect bytes.
        g += le16(width) + le16(height) + QByteArray("\x80\0\0", 3);
        g += QByteArray("\0\0\0\xFF\xFF\xFF", 6); // two colours
        // The image descriptor (',') places one frame at 0,0 with the same claimed size and no
        // local table.
        g += ',' + le16(0) + le16(0) + le16(width) + le16(height) + QByteArray(1, '\0');
        // A few bytes of image data and the trailer, far fewer than a frame of the claimed size
        // needs.
        g += QByteArray("\x02\x02\x44\x01\0;", 6);
        return g;
    }

    QByteArray gifHidingItsHeight()
    {
        // The explicit length keeps the zero bytes inside the array, since they would end a plain
        // C string.
        return QByteArray("GIF89a\x0b\x02\xf9\x12\x80\0\0/G/@\xff\xff,\0\xff\x0e\0\0\0\0\0\0\0/"
                          "@\xff\x01\0;",
            36);
    }

    Case content(const QString& row, const QByteArray& bytes, Outcome outcome = Outcome::Reduced)
    {
        Case c;
        c.row = row;
        // Every content case is saved under the same .jpg name, so the name says nothing about the
        // content.
        c.fileName = QStringLiteral("picture.jpg");
        c.bytes = bytes;
        // The outcome is the same to a folder and in place unless the caller changes one of them.
        c.toFolder = c.inPlace = outcome;
        return c;
    }

    // A picture of another format: reduced to a folder, never replaced by a JPEG in place.
    Case otherFormat(
        const QString& row, const QByteArray& bytes, Outcome toFolder = Outcome::Reduced)
    {
        Case c = content(row, bytes, toFolder);
        c.inPlace = Outcome::NotAJpeg;
        return c;
    }

    Case named(const QString& row, const QString& fileName, Outcome toFolder = Outcome::Reduced)
    {
        // Built once and shared by every name case: a small JPEG with Exif orientation 6. Only the
        // file name differs between the cases.
        static const QByteArray picture
            = jpeg(small(), { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } });
        Case c;
        c.row = row;
        c.fileName = fileName;
        c.bytes = picture;
        c.toFolder = toFolder;
        // Every name case is expected to reduce in place; only the outcome to a folder varies.
        c.inPlace = Outcome::Reduced;
        return c;
    }
}

QByteArray photoSized(int width, int height, const QList<JpegMarker>& markers)
{
    // One row of RGB samples, reused for every scanline. The width is widened to size_t before the
    // multiply.
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    JpegCompressor compressor;
    compressor.useMemoryDestination();
    // run reports whether the steps finished; false fails the fixture.
    const bool done = compressor.run([&](jpeg_compress_struct& c) {
        c.image_width = JDIMENSION(width);
        c.image_height = JDIMENSION(height);
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 30, TRUE);
        c.dct_method = JDCT_IFAST;
        jpeg_start_compress(&c, TRUE);
        // Markers are written after jpeg_start_compress and before the first scanline, the point
        // at which libjpeg accepts them.
        for (const JpegMarker& marker : markers)
            jpeg_write_marker(&c, marker.code,
                reinterpret_cast<const JOCTET*>(marker.data.constData()),
                unsigned(marker.data.size()));
        while (c.next_scanline < c.image_height) {
            const int y = int(c.next_scanline);
            for (int x = 0; x < width; ++x) {
                // Red ramps across each row and green ramps down the picture. Blue alternates
                // between 100 and 160 over 64-pixel squares: x = 70, y = 10 gives (1 + 0) % 2 = 1,
                // so blue is 160.
                row[3 * x] = static_cast<unsigned char>(x * 255 / width);
                row[3 * x + 1] = static_cast<unsigned char>(y * 255 / height);
                row[3 * x + 2] = static_cast<unsigned char>(((x / 64 + y / 64) % 2) * 60 + 100);
            }
            JSAMPROW rows[1] = { row.data() };
            jpeg_write_scanlines(&c, rows, 1);
        }
        jpeg_finish_compress(&c);
    });
    if (!done)
        fail("photoSized");
    return compressor.output();
}

QByteArray photo(int width, int height, bool camera)
{
    JpegOptions options;
    options.width = width;
    options.height = height;
    // A camera photo adds Exif orientation 6 as APP1, and the segments from fixtures::iccSegments
    // as APP2.
    options.quality = 95;
    if (camera) {
        options.markers << JpegMarker { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) };
        for (const QByteArray& segment : fixtures::iccSegments(2, 2000))
            options.markers << JpegMarker { JPEG_APP0 + 2, segment };
    }
    return fixtures::makeJpeg(options);
}

QByteArray animatedGif(int width, int height)
{
    const QByteArray still = fixtures::makeGif(width, height);
    // This assumes makeGif writes a 256-entry global colour table: 6 + 7 + 768 = 781.
    const qsizetype frameAt = 6 + 7 + 256 * 3; // after the header and the global colour table
    // The frame runs from frameAt to just before the last byte, which is the trailer.
    const QByteArray frame = still.mid(frameAt, still.size() - frameAt - 1);
    const QByteArray loop("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    const QByteArray delay("\x21\xF9\x04\0\x0A\0\0\0", 8);
    // The header and table come first, then the looping extension. The frame follows twice, each
    // time after the same delay block, and a new trailer closes the file.
    return still.left(frameAt) + loop + delay + frame + delay + frame + ';';
}

QList<Case> contentCases(bool includeLarge)
{
    // The baseline and progressive pictures are kept for the damaged cases below.
    const QByteArray baseline = jpeg(small());
    JpegOptions progressiveOptions = small();
    progressiveOptions.progressive = true;
    const QByteArray progressive = jpeg(progressiveOptions);

    QList<Case> cases;
    // Pictures that must come out reduced, with what they carry.
    cases << content("baseline", baseline) << content("progressive", progressive);
    cases << content("grayscale", jpeg(small(Kind::Gray)));
    cases << content("cmyk", jpeg(small(Kind::Cmyk)));
    cases << content("ycck", jpeg(small(Kind::Ycck)));
    JpegOptions options = small();
    options.arithmetic = true;
    cases << content("arithmetic-coded", jpeg(options));
    // options still has arithmetic set, so this case is both progressive and arithmetic-coded.
    options.progressive = true;
    cases << content("progressive arithmetic-coded", jpeg(options));
    options = small();
    options.restartRows = 1;
    cases << content("restart markers", jpeg(options));
    options = small();
    options.width = options.height = 1;
    cases << content("1 x 1", jpeg(options));
    // Orientations 1 to 8 are the valid values; 0, 9 and 65535 below fall outside them and must
    // still reduce.
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases << content(QStringLiteral("exif orientation %1").arg(orientation),
            jpeg(small(), { { JPEG_APP0 + 1, fixtures::exifWithOrientation(orientation) } }));
    for (int orientation : { 0, 9, 65535 })
        cases << content(QStringLiteral("exif orientation %1 (invalid)").arg(orientation),
            jpeg(small(), { { JPEG_APP0 + 1, fixtures::exifWithOrientation(orientation) } }));
    cases << content("malformed exif (directory past the end)",
        jpeg(small(),
            { { JPEG_APP0 + 1, QByteArray("Exif\0\0MM\0*\xFF\xFF\xFF\xF0\x01\x02", 16) } }));
    cases << content("malformed exif (no tiff header)",
        jpeg(small(), { { JPEG_APP0 + 1, QByteArray("Exif\0\0garbage", 13) } }));
    QList<JpegMarker> icc;
    for (const QByteArray& segment : fixtures::iccSegments(2, 40000))
        icc.append({ JPEG_APP0 + 2, segment });
    cases << content("two-segment icc profile", jpeg(small(), icc));
    cases << content("orientation 6 and two-segment icc",
        jpeg(small(),
            QList<JpegMarker> { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } } + icc));
    cases << content("xmp, iptc and a comment",
        jpeg(small(),
            { { JPEG_APP0 + 1, fixtures::xmpPacket() }, { JPEG_APP0 + 13, fixtures::iptcBlock() },
                { JPEG_COM, "a comment" } }));
    QByteArray trailing = baseline;
    for (int i = 0; i < 4096; ++i)
        trailing += char((i * 131 + 7) & 0xFF);
    cases << content("garbage after the end marker", trailing);
    // What follows the picture stays after the result's, its pointers corrected.
    cases << content("motion photo", fixtures::motionPhoto());
    cases << content("multi-picture file", fixtures::multiPictureFile(true));
    fixtures::MotionPhotoOptions lying;
    // The offset is set to the byte size of the unaltered motion photo.
    lying.microVideoOffset = fixtures::motionPhoto().size();
    cases << content("motion photo pointing into the picture", fixtures::motionPhoto(lying),
        Outcome::MoreThanOnePicture);
    cases << otherFormat("bmp", fixtures::makeImageFile(fixtures::photoLike(40, 30), "bmp"));
    cases << otherFormat("gif", fixtures::makeGif(40, 30));
    // A picture no JPEG can hold: both encoders fail, and the original must stay whole.
    cases << otherFormat("bmp wider than a jpeg can be",
        fixtures::makeImageFile(fixtures::photoLike(JPEG_MAX_DIMENSION + 1, 2), "bmp"),
        Outcome::ErrorBox);
    cases << otherFormat("animated gif", animatedGif(40, 30));

    // Damage and lies: never a picture.
    cases << content("zero bytes", QByteArray(), Outcome::Invalid);
    cases << content("signature only", QByteArray("\xFF\xD8\xFF", 3), Outcome::Invalid);
    // Everything before the scan data: complete headers with no picture data at all.
    cases << content("headers only", baseline.left(scanDataAt(baseline)), Outcome::Invalid);
    // Integer division: 10% of a 2005-byte file keeps 200 bytes.
    for (int percent : { 10, 50, 99 })
        cases << content(QStringLiteral("truncated to %1%").arg(percent),
            baseline.left(baseline.size() * percent / 100), Outcome::Invalid);
    cases << content(
        "truncated progressive", progressive.left(progressive.size() / 2), Outcome::Invalid);
    // A flipped bit may or may not stop the decoder, so the expected outcome follows what the
    // loader does.
    for (double at : { 0.25, 0.5, 0.75 })
        cases << content(QStringLiteral("bit flip at %1%").arg(int(at * 100)),
            flipBits(baseline, { at }), Outcome::LoaderDecides);
    cases << content("bit flips throughout", flipBits(progressive, { 0.1, 0.3, 0.5, 0.7, 0.9 }),
        Outcome::LoaderDecides);
    QByteArray shortSegment = baseline;
    // The frame header's length is set to 5, shorter than the fields it must hold.
    putBe16(shortSegment, segmentAt(shortSegment, 0xC0) + 2, 5);
    cases << content("bad segment length", shortSegment, Outcome::Invalid);
    QByteArray longSegment = baseline;
    // The APP0 segment's length is set to 0xFFFF, which runs past the end of this small file.
    putBe16(longSegment, segmentAt(longSegment, 0xE0) + 2, 0xFFFF);
    cases << content("segment length past the end", longSegment, Outcome::Invalid);
    // Width 0, with the original height of 48 kept.
    cases << content("0-width header", withSofSize(baseline, 0, 48), Outcome::Invalid);
    cases << content("16-bit steps and huge coefficients", fixtures::jpegWithWideSteps());
    cases << content("claims 65500 x 65500 baseline", fixtures::jpegClaiming(65500, 65500, false),
        Outcome::Invalid);
    cases << content("claims 65500 x 65500 progressive", fixtures::jpegClaiming(65500, 65500, true),
        Outcome::Invalid);
    options = small();
    options.manyScans = true;
    cases << content("progressive with 2090 scans", jpeg(options), Outcome::Invalid);

    // Other content under a .jpg name.
    cases << content(
        "png", fixtures::makeImageFile(fixtures::photoLike(20, 20), "png"), Outcome::Invalid);
    cases << content("tiff", tiff(), Outcome::Invalid);
    cases << content(
        "html", "<!DOCTYPE html><html><body><img src=x></body></html>\n", Outcome::Invalid);
    cases << content("text", "Just a note, saved with the wrong name.\n", Outcome::Invalid);
    cases << content("bmp claiming 65500 x 65500", bmpClaiming(65500, 65500), Outcome::Invalid);
    // Under the bound on pixels, but more than their bytes can hold.
    cases << content(
        "bmp claiming 8000 x 8000 in 70 bytes", bmpClaiming(8000, 8000), Outcome::Invalid);
    cases << content("run-length bmp claiming 14000 x 14000 in 1 KB", rleBmpClaiming(14000, 14000),
        Outcome::Invalid);
    cases << content("gif claiming 65535 x 65535", gifClaiming(65535, 65535), Outcome::Invalid);
    cases << content("truncated gif", fixtures::makeGif(40, 30).left(400), Outcome::Invalid);
    // Found by the fuzzer: Qt's reader reports 523 x 14 before reading and decodes 523 x 4857.
    cases << otherFormat("gif hiding its height", gifHidingItsHeight());

    // Only these large cases depend on includeLarge; writeCorpus passes false and leaves them out.
    // The 4096 x 4096 case below has about 16.8 million pixels.
    if (includeLarge) {
        QList<JpegMarker> camera { { JPEG_APP0 + 1, fixtures::exifWithOrientation(6) } };
        camera += icc;
        Case twelve = content("12 megapixels, orientation 6, icc", photoSized(4000, 3000, camera));
        twelve.large = true;
        Case fortyEight = content("48 megapixels", photoSized(8000, 6000));
        fortyEight.large = true;
        // Under the bounds on pixels and on scans, each of its 899 empty scans a few bytes that
        // make the decoder visit all of its blocks.
        Case emptyScans = content("16 megapixels in 900 progressive scans of nothing",
            fixtures::progressiveWithEmptyScans(4096, 4096, 900), Outcome::Invalid);
        emptyScans.large = true;
        cases << twelve << fortyEight << emptyScans;
    }
    return cases;
}

QList<Case> nameCases()
{
    QList<Case> cases;
    cases << named("spaces", QStringLiteral("holiday  photo 2024 .jpg"));
    cases << named("non-latin letters", QStringLiteral("фото 写真 صورة.jpg"));
    cases << named("emoji", QStringLiteral("sunset 🌅🏖️.jpg"));
    cases << named("quotes", QStringLiteral("it's \"quoted\" `too`.jpg"));
    cases << named("newline", QStringLiteral("line\nbreak.jpg"));
    cases << named("leading dash", QStringLiteral("-rf --help.jpg"));
    cases << named("leading tilde", QStringLiteral("~backup.jpg"));
    cases << named("glob characters", QStringLiteral("*?[ab]{c}.jpg"));
    cases << named("backslash and percent", QStringLiteral("back\\slash 100%.jpg"));
    cases << named("only an extension", QStringLiteral(".jpg"));
    cases << named("no extension", QStringLiteral("picture"));
    // 245 + 4 bytes is a valid name; its result's 245 + 12 is not.
    cases << named(
        "output name past the bound", QString(245, QLatin1Char('a')) + ".jpg", Outcome::ErrorBox);
    // Exactly at the bound: in place, the temporary name beside it must still fit.
    cases << named("name at the bound", QString(251, QLatin1Char('b')) + ".jpg", Outcome::ErrorBox);
    // U+0436 takes two bytes in UTF-8, so 125 of them plus "x.jpg" make 255 bytes in only 130
    // characters.
    cases << named(
        "non-latin name at the bound", QString(125, QChar(0x0436)) + "x.jpg", Outcome::ErrorBox);
    return cases;
}

int writeCorpus(const QString& folder)
{
    QDir().mkpath(folder);
    int written = 0;
    for (const Case& c : contentCases(false)) {
        QString name = c.row;
        // Each run of characters other than ASCII letters and digits becomes one dash, so
        // "truncated to 10%" is saved as "truncated-to-10-".
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        fixtures::writeFile(folder + QLatin1Char('/') + name, c.bytes);
        ++written;
    }
    return written;
}

JpegCheck checkJpeg(const QByteArray& bytes)
{
    JpegCheck check;
    JpegDecompressor decoder;
    // Warnings are collected rather than ending the decode, and are copied into the result once
    // decoding succeeds.
    decoder.errors.warningsAreErrors = false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());
    // Comment, APP1, APP2 and APP13 segments are saved whole, up to 0xFFFF bytes each, for the
    // kept list. A header that libjpeg rejects returns the check with none of its fields filled
    // in.
    if (!decoder.run([&](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, data, size);
            jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
            jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(&c, JPEG_APP0 + 2, 0xFFFF);
            jpeg_save_markers(&c, JPEG_APP0 + 13, 0xFFFF);
            jpeg_read_header(&c, TRUE);
        }))
        return check;
    auto& c = decoder.cinfo;
    check.width = int(c.image_width);
    check.height = int(c.image_height);
    check.components = c.num_components;
    check.colorSpace = c.jpeg_color_space;
    for (auto* m = c.marker_list; m; m = m->next) {
        const QByteArray segment(
            reinterpret_cast<const char*>(m->data), static_cast<qsizetype>(m->data_length));
        // APP2 segments that are not ICC profiles are left out; every other saved segment is kept.
        if (m->marker != JPEG_APP0 + 2 || segment.startsWith(QByteArrayView("ICC_PROFILE\0", 12)))
            check.kept.append({ m->marker, segment });
    }
    // Outside the guarded step: a libjpeg failure jumps over the step's own frame.
    std::vector<unsigned char> rows;
    std::vector<JSAMPROW> pointers;
    // The buffer holds the rec_outbuf_height lines that libjpeg may return per call, and each call
    // overwrites it: only a full decode matters here, not the pixels. A failure returns the size
    // and segments already read, before decoded is set.
    if (!decoder.run([&rows, &pointers](jpeg_decompress_struct& d) {
            jpeg_start_decompress(&d);
            const size_t stride = size_t(d.output_width) * d.output_components;
            rows.resize(stride * d.rec_outbuf_height);
            pointers.resize(size_t(d.rec_outbuf_height));
            for (int i = 0; i < d.rec_outbuf_height; ++i)
                pointers[size_t(i)] = rows.data() + stride * size_t(i);
            while (d.output_scanline < d.output_height)
                jpeg_read_scanlines(&d, pointers.data(), JDIMENSION(d.rec_outbuf_height));
            jpeg_finish_decompress(&d);
        }))
        return check;
    check.warnings = decoder.errors.warnings;
    check.decoded = true;
    return check;
}

Expected expectedFor(const QByteArray& source)
{
    Expected expected;
    // Any file that starts with the JPEG signature is judged by its header, even when its data
    // cannot be decoded.
    if (source.startsWith("\xFF\xD8\xFF")) {
        const JpegCheck check = checkJpeg(source);
        expected.width = check.width;
        expected.height = check.height;
        expected.components = check.components;
        expected.kept = check.kept;
        return expected;
    }
    // For any other format only the width and height are expected; the kept segments stay empty.
    QBuffer buffer;
    buffer.setData(source);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.read().size(); // what is decoded, not what the header says
    expected.width = size.width();
    expected.height = size.height();
    return expected;
}
}

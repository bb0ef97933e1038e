/*
 * Builds test inputs in memory and reads results back. makeJpeg draws the deterministic photoLike
 * picture, packs it as grey, RGB or inverted CMYK, and encodes it through JpegCompressor, with
 * choices for sampling, quality, scan scripts, arithmetic coding, restarts and extra markers.
 * Other builders assemble metadata payloads (Exif through TiffWriter, XMP, IPTC, ICC) and
 * deliberately odd files: lying sizes, empty scans, huge quantisation steps, GIFs and other
 * Qt-written formats. inspectJpeg decodes a JPEG with libjpeg and keeps its markers and pixels;
 * lumaOf and ssim compare decoded pixels. Any builder that cannot produce its bytes aborts the
 * process through fail, so a test never runs on half-built data.
 */
#include "support/jpegfixtures.h"

#include "jpeg/libjpeghandles.h"
#include "jpeg/scanlines.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace jpeg;

namespace fixtures {
namespace {
    // Aborts instead of throwing or returning, so every builder returns either complete bytes or
    // nothing at all.
    [[noreturn]] void fail(const char* what)
    {
        std::fprintf(stderr, "fixture failed: %s\n", what);
        std::abort();
    }

    // Keeps only the low 16 bits, most significant byte first: 0x1234 gives bytes 12 34, and 70000
    // wraps to 4464.
    QByteArray bigEndian16(int value)
    {
        QByteArray bytes(2, '\0');
        qToBigEndian<quint16>(static_cast<quint16>(value), bytes.data());
        return bytes;
    }

    // Every band of every component in its own scan, first at Al = 10, then refined bit by bit.
    std::vector<jpeg_scan_info> manyScansScript(int components)
    {
        std::vector<jpeg_scan_info> scans;
        // A negative component means one interleaved scan over all components, which these scripts
        // use only for the DC band.
        auto add = [&](int component, int ss, int se, int ah, int al) {
            jpeg_scan_info scan {};
            scan.comps_in_scan = component < 0 ? components : 1;
            for (int c = 0; c < scan.comps_in_scan; ++c)
                scan.component_index[c] = component < 0 ? c : component;
            scan.Ss = ss;
            scan.Se = se;
            scan.Ah = ah;
            scan.Al = al;
            scans.push_back(scan);
        };
        // Eleven DC scans (one first pass, then ten refinements) plus eleven scans for each of the
        // 63 AC coefficients of each component: 11 + 3 × 693 = 2090 scans for a three-component
        // picture.
        add(-1, 0, 0, 0, 10);
        for (int al = 9; al >= 0; --al)
            add(-1, 0, 0, al + 1, al);
        for (int c = 0; c < components; ++c) {
            for (int k = 1; k < 64; ++k) {
                add(c, k, k, 0, 10);
                for (int al = 9; al >= 0; --al)
                    add(c, k, k, al + 1, al);
            }
        }
        return scans;
    }

    std::vector<jpeg_scan_info> singleCoefficientScript(int components)
    {
        // Scan 0 is value-initialised, so it is the interleaved DC scan with Ss = Se = Ah = Al =
        // 0.
        std::vector<jpeg_scan_info> scans(1);
        scans[0].comps_in_scan = components;
        for (int c = 0; c < components; ++c)
            scans[0].component_index[c] = c;
        // Then one full-precision scan per AC coefficient per component: 1 + 63 × 3 = 190 scans
        // for three components.
        for (int c = 0; c < components; ++c) {
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info scan {};
                scan.comps_in_scan = 1;
                scan.component_index[0] = c;
                scan.Ss = scan.Se = k;
                scans.push_back(scan);
            }
        }
        return scans;
    }
}

// Deterministic: the noise generator starts from the same seed on each call, so equal sizes always
// give equal pixels and therefore equal JPEG bytes.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // (seed >> 24) % 17 lies in 0..16, so the grain ranges from -8 to +8.
        return static_cast<int>((seed >> 24) % 17) - 8;
    };
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double sky = 0.5 + 0.5 * std::sin(x / 23.0) * std::cos(y / 31.0);
            // The horizon sits at half height, wobbling by up to 10 rows. Below it lies the hill,
            // with sky from 0 to 1: at sky = 0.5 a hill pixel starts at (100, 135, 65), and a
            // stripe adds 50 to red and 40 to green.
            const bool hill = y > height / 2 + 10 * std::sin(x / 17.0);
            const bool stripe = hill && ((x / 3 + y / 5) % 7 == 0);
            int r = hill ? 70 + 60 * sky : 120 + 100 * sky;
            int g = hill ? 110 + 50 * sky : 150 + 80 * sky;
            int b = hill ? 50 + 30 * sky : 200 + 50 * sky;
            if (stripe) {
                r += 50;
                g += 40;
            }
            // Sky grain is quartered with truncating division, giving -2..+2, so the hill carries
            // most of the texture.
            const int grain = hill ? noise() : noise() / 4;
            row[3 * x] = static_cast<uchar>(std::clamp(r + grain, 0, 255));
            row[3 * x + 1] = static_cast<uchar>(std::clamp(g + grain, 0, 255));
            row[3 * x + 2] = static_cast<uchar>(std::clamp(b + grain, 0, 255));
        }
    }
    return image;
}

QImage sourceOf(const JpegOptions& options)
{
    const QImage rgb = photoLike(options.width, options.height);
    return options.kind == JpegOptions::Kind::Gray ? rgb.convertToFormat(QImage::Format_Grayscale8)
                                                   : rgb;
}

QByteArray makeJpeg(const JpegOptions& options)
{
    const QImage source = sourceOf(options);
    // CMYK and YCCK share one four-byte input layout; YCCK differs only in the colour space
    // libjpeg stores.
    const bool cmyk
        = options.kind == JpegOptions::Kind::Cmyk || options.kind == JpegOptions::Kind::Ycck;
    const int components = options.kind == JpegOptions::Kind::Gray ? 1 : cmyk ? 4 : 3;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < source.height(); ++y) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            // Grey and RGB rows are copied as they are: 1 or 3 bytes per pixel, read per scan line
            // so any row padding in the QImage is skipped.
            if (!cmyk) {
                pixels.insert(pixels.end(), row + x * components, row + (x + 1) * components);
                continue;
            }
            // Adobe's inverted CMYK, as libjpeg hands it out.
            const int r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
            // k is 255 minus the brightest channel and scale is that channel. For (200, 100, 50):
            // k = 55 and scale = 200. The inks are 0, 127 and 191, stored inverted as 255, 128 and
            // 64, with K stored as 200. For black, scale is 0 and every ink is 0.
            const int k = 255 - std::max({ r, g, b });
            const int scale = 255 - k;
            auto ink = [&](int v) { return scale == 0 ? 0 : (scale - v) * 255 / scale; };
            pixels.push_back(static_cast<unsigned char>(255 - ink(r)));
            pixels.push_back(static_cast<unsigned char>(255 - ink(g)));
            pixels.push_back(static_cast<unsigned char>(255 - ink(b)));
            pixels.push_back(static_cast<unsigned char>(255 - k));
        }
    }

    // manyScans takes precedence over singleCoefficientScans. The vector lives until the function
    // returns because c.scan_info points into it for the whole compression.
    const std::vector<jpeg_scan_info> script = options.manyScans ? manyScansScript(components)
        : options.singleCoefficientScans ? singleCoefficientScript(components)
                                         : std::vector<jpeg_scan_info> {};
    JpegCompressor jpeg;
    jpeg.useMemoryDestination();
    const bool done = jpeg.run([&](jpeg_compress_struct& c) {
        c.image_width = static_cast<JDIMENSION>(options.width);
        c.image_height = static_cast<JDIMENSION>(options.height);
        c.input_components = components;
        c.in_color_space = components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so it must follow the input description and
        // precede every override below.
        jpeg_set_defaults(&c);
        if (options.kind == JpegOptions::Kind::Ycck)
            jpeg_set_colorspace(&c, JCS_YCCK);
        // With RGB input the defaults store YCbCr, so component 0 is luma and only its sampling
        // factors change.
        if (options.kind == JpegOptions::Kind::Rgb) {
            c.comp_info[0].h_samp_factor = options.lumaH;
            c.comp_info[0].v_samp_factor = options.lumaV;
        }
        // Passing TRUE limits every quantisation step to 255, which keeps the tables 8-bit.
        jpeg_set_quality(&c, options.quality, TRUE);
        if (options.progressive)
            jpeg_simple_progression(&c);
        // A non-empty custom script replaces whatever jpeg_simple_progression set just above.
        if (!script.empty()) {
            c.scan_info = script.data();
            c.num_scans = static_cast<int>(script.size());
        }
        c.arith_code = options.arithmetic ? TRUE : FALSE;
        // A value of 0 leaves restart markers out.
        c.restart_in_rows = options.restartRows;
        jpeg_start_compress(&c, TRUE);
        // These markers are written after jpeg_start_compress has emitted libjpeg's own headers,
        // and before the first scan line, as libjpeg requires; they follow in the order given.
        for (const JpegMarker& marker : options.markers)
            jpeg_write_marker(&c, marker.code,
                reinterpret_cast<const JOCTET*>(marker.data.constData()),
                static_cast<unsigned>(marker.data.size()));
        // The stride matches the packing above, components bytes per pixel, and rows are fed one
        // at a time.
        const size_t stride = static_cast<size_t>(options.width) * components;
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = pixels.data() + c.next_scanline * stride;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
    });
    if (!done)
        fail("makeJpeg");
    return jpeg.output();
}

// Re-encodes a decoded picture as sequential baseline with optimised Huffman tables, aborting if
// libjpeg reports an error.
QByteArray optimisedBaseline(const DecodedPicture& picture, int quality)
{
    JpegCompressor jpeg;
    jpeg.useMemoryDestination();
    if (!jpeg.run([&](jpeg_compress_struct& c) {
            describeInput(c, picture);
            jpeg_set_defaults(&c);
            jpeg_set_quality(&c, quality, TRUE);
            c.optimize_coding = TRUE;
            jpeg_start_compress(&c, TRUE);
            writeScanlines(c, picture);
            jpeg_finish_compress(&c);
        }))
        fail("optimisedBaseline");
    return jpeg.output();
}

// Builds a 32 × 32 YCbCr JPEG from coefficients alone, never from pixels. Every quantisation step
// is 32767, and strong AC coefficients are set, so the dequantised values reach far beyond the
// 8-bit range.
QByteArray jpegWithWideSteps()
{
    JpegCompressor jpeg;
    jpeg.useMemoryDestination();
    if (!jpeg.run([&](jpeg_compress_struct& c) {
            c.image_width = 32;
            c.image_height = 32;
            c.input_components = 3;
            c.in_color_space = JCS_RGB;
            jpeg_set_defaults(&c);
            // Scale 100 keeps the steps as given, and FALSE lets them exceed 255, so both tables
            // become 16-bit.
            unsigned int steps[64];
            std::fill_n(steps, 64, 32767u);
            jpeg_add_quant_table(&c, 0, steps, 100, FALSE);
            jpeg_add_quant_table(&c, 1, steps, 100, FALSE);
            c.optimize_coding = TRUE;
            // Default 2 × 2 luma sampling gives luma 4 × 4 blocks (32 / 8) and each chroma
            // component 2 × 2 blocks. The arrays are zero-filled.
            jvirt_barray_ptr arrays[3];
            for (int i = 0; i < 3; ++i) {
                const JDIMENSION blocks = i == 0 ? 4 : 2;
                arrays[i] = c.mem->request_virt_barray(
                    reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, blocks, blocks, blocks);
            }
            // jpeg_write_coefficients realises the virtual arrays, so they can be accessed only
            // after this call.
            jpeg_write_coefficients(&c, arrays);
            for (int i = 0; i < 3; ++i) {
                const int blocks = i == 0 ? 4 : 2;
                JBLOCKARRAY rows = c.mem->access_virt_barray(
                    reinterpret_cast<j_common_ptr>(&c), arrays[i], 0, blocks, TRUE);
                // Coefficients 1, 8, 15, … 57 (nine per block) alternate between +1000 and -1000
                // in a checkerboard. DC stays 0.
                for (int y = 0; y < blocks; ++y)
                    for (int x = 0; x < blocks; ++x)
                        for (int k = 1; k < 64; k += 7)
                            rows[y][x][k] = static_cast<JCOEF>((x + y + k) % 2 ? 1000 : -1000);
            }
            jpeg_finish_compress(&c);
        }))
        fail("jpegWithWideSteps");
    return jpeg.output();
}

// Big-endian TIFF with one IFD0 entry, Orientation (SHORT, count 1). The whole payload is 6 + 8 +
// 2 + 12 + 4 = 32 bytes.
QByteArray exifWithOrientation(int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += bigEndian16(1); // one entry
    tiff += bigEndian16(0x0112) + bigEndian16(3) + QByteArray("\0\0\0\x01", 4);
    // A SHORT value is left-justified in the 4-byte value field, so two zero bytes follow it.
    tiff += bigEndian16(orientation) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    return QByteArray("Exif\0\0", 6) + tiff;
}

namespace {
    // A TIFF structure written in either byte order.
    struct TiffWriter {
        bool bigEndian;
        QByteArray bytes;
        // Both writers overwrite bytes already present: the caller must have sized bytes to cover
        // at + 2 or at + 4.
        void put16(qsizetype at, quint32 value)
        {
            bigEndian ? qToBigEndian<quint16>(quint16(value), bytes.data() + at)
                      : qToLittleEndian<quint16>(quint16(value), bytes.data() + at);
        }
        void put32(qsizetype at, quint32 value)
        {
            bigEndian ? qToBigEndian<quint32>(value, bytes.data() + at)
                      : qToLittleEndian<quint32>(value, bytes.data() + at);
        }
        // Each number becomes a RATIONAL: numbers above 1000 get the denominator 100 and the rest
        // get 1, so {48, 51, 2417} reads as 48, 51 and 24.17.
        QByteArray rationals(std::initializer_list<quint32> numbers)
        {
            TiffWriter out { bigEndian, QByteArray(qsizetype(numbers.size()) * 8, '\0') };
            qsizetype at = 0;
            for (const quint32 number : numbers) {
                out.put32(at, number);
                out.put32(at + 4, number > 1000 ? 100 : 1);
                at += 8;
            }
            return out.bytes;
        }
        // Writes a directory at the end: entries are {tag, type, count, value or data}; data
        // longer than 4 bytes goes after the directory. Returns the directory's offset.
        struct Entry {
            int tag, type;
            quint32 count;
            quint32 value;
            QByteArray data;
        };
        // Offsets are positions in bytes, which starts at the TIFF header, so they are valid TIFF
        // offsets. The directory's next-offset slot is left at zero.
        qsizetype directory(const QList<Entry>& entries, qsizetype nextAt = -1)
        {
            const qsizetype at = bytes.size();
            bytes.append(QByteArray(2 + 12 * entries.size() + 4, '\0'));
            put16(at, quint32(entries.size()));
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const Entry& entry = entries.at(i);
                const qsizetype e = at + 2 + 12 * i;
                put16(e, quint32(entry.tag));
                put16(e + 2, quint32(entry.type));
                put32(e + 4, entry.count);
                // Out-of-line data lands right after this directory, so a later directory starts
                // after that data, not directly after the 4-byte slot.
                if (entry.data.size() > 4) {
                    put32(e + 8, quint32(bytes.size()));
                    bytes.append(entry.data);
                } else if (!entry.data.isEmpty()) {
                    bytes.replace(e + 8, entry.data.size(), entry.data);
                } else if (entry.type == 3) {
                    put16(e + 8, entry.value);
                } else {
                    put32(e + 8, entry.value);
                }
            }
            // nextAt is an earlier directory's next-offset slot; it is patched to point at this
            // one, which chains the IFDs.
            if (nextAt >= 0)
                put32(nextAt, quint32(at));
            return at;
        }
    };
}

QByteArray gpsLatitudeBytes(bool bigEndian)
{
    return TiffWriter { bigEndian, {} }.rationals({ 48, 51, 2417 });
}

// Builds Exif with IFD0 holding only the requested tags, in the order given, an IFD1 chained after
// it, and a GPS IFD at 48°51'24.17" N, 2°17'40.12" E.
QByteArray exifWithGps(bool bigEndian, const QList<int>& ifd0Tags, int orientation)
{
    TiffWriter tiff { bigEndian,
        bigEndian ? QByteArray("MM\0*\0\0\0\x08", 8) : QByteArray("II*\0\x08\0\0\0", 8) };
    // IFD0 first, its GPS pointer and next offset filled in once those are written.
    QList<TiffWriter::Entry> entries;
    for (const int tag : ifd0Tags) {
        switch (tag) {
        case 0x010F:
            entries.append({ tag, 2, 8, 0, QByteArray("Camera1", 8) });
            break;
        case 0x0112:
            entries.append({ tag, 3, 1, quint32(orientation), {} });
            break;
        // The GPS pointer starts at 0 and is patched below, once the GPS IFD's offset is known.
        case 0x8825:
            entries.append({ tag, 4, 1, 0, {} });
            break;
        case 0x9C9C:
            entries.append({ tag, 1, 10, 0, QByteArray("c\0o\0m\0m\0t\0", 10) });
            break;
        default:
            fail("an IFD0 tag exifWithGps does not write");
        }
    }
    const qsizetype ifd0 = tiff.directory(entries);
    // IFD0's next-offset slot sits right after its entries. Here IFD1, holding a single 0x0100
    // entry, is linked to it.
    const qsizetype next = ifd0 + 2 + 12 * entries.size();
    tiff.directory({ { 0x0100, 4, 1, 160, {} } }, next);
    // The size is read before the append, so gpsAt is exactly where the GPS directory begins.
    const qsizetype gpsAt = tiff.bytes.size();
    tiff.directory({ { 0x0000, 1, 4, 0, QByteArray("\x02\x02\0\0", 4) },
        { 0x0001, 2, 2, 0, QByteArray("N\0", 2) }, { 0x0002, 5, 3, 0, gpsLatitudeBytes(bigEndian) },
        { 0x0003, 2, 2, 0, QByteArray("E\0", 2) },
        { 0x0004, 5, 3, 0, tiff.rationals({ 2, 17, 4012 }) } });
    // Entries keep the order of ifd0Tags, so index i finds each GPS pointer's value field, which
    // is rewritten there.
    for (qsizetype i = 0; i < ifd0Tags.size(); ++i) {
        if (ifd0Tags.at(i) == 0x8825)
            tiff.put32(ifd0 + 2 + 12 * i + 8, quint32(gpsAt));
    }
    return QByteArray("Exif\0\0", 6) + tiff.bytes;
}

// An XMP APP1 payload: the 29-byte namespace header with its NUL, then a packet carrying GPS data
// as attributes in both quote styles and as elements, plus a title.
QByteArray xmpWithGps()
{
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
          "rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:GPSLatitude=\"48,51.4028N\" "
          "exif:ExposureTime=\"1/60\" exif:GPSLongitude='2,17.6687E'>"
          "<exif:GPSAltitude>35/1</exif:GPSAltitude><exif:GPSVersionID "
          "rdf:resource=\"2.2.0.0\"/><dc:title>Harbour</dc:title></rdf:Description>"
          "</rdf:RDF></x:xmpmeta>";
}

// Reads the first IFD of an Exif APP1 payload. It returns nullopt when the header is missing or
// the directory, including its next-offset field, does not fit; for example,
// exifWithOrientation(6) yields one entry {0x0112, 3, 1, 6} and next = 0.
std::optional<ExifIfd0> readExifIfd0(const QByteArray& segment)
{
    // 14 bytes cover the 6-byte Exif header and the 8-byte TIFF header that is read below.
    if (!segment.startsWith(QByteArray("Exif\0\0", 6)) || segment.size() < 14)
        return std::nullopt;
    const QByteArray tiff = segment.mid(6);
    const bool big = tiff.startsWith("MM\0*");
    if (!big && !tiff.startsWith("II*\0"))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(tiff.constData());
    auto u16 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint16>(bytes + at) : qFromLittleEndian<quint16>(bytes + at);
    };
    auto u32 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint32>(bytes + at) : qFromLittleEndian<quint32>(bytes + at);
    };
    // 64-bit arithmetic keeps a huge 32-bit offset from wrapping past the bounds checks.
    const qint64 at = u32(4);
    if (at + 2 > tiff.size())
        return std::nullopt;
    const qint64 count = u16(at);
    if (at + 2 + 12 * count + 4 > tiff.size())
        return std::nullopt;
    ExifIfd0 ifd0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 e = at + 2 + 12 * i;
        const int type = u16(e + 2);
        // SHORT values are read from the first two bytes of the value field; every other type is
        // read as 32 bits, without following offsets.
        ifd0.entries.append({ u16(e), type, u32(e + 4), type == 3 ? u16(e + 8) : u32(e + 8) });
    }
    ifd0.next = u32(at + 2 + 12 * count);
    return ifd0;
}

// Each payload is the 12-byte ICC_PROFILE tag, a 1-based sequence number, the total count, then
// bytesEach patterned filler bytes. The two single bytes mean count stays within 255 to be read
// back unchanged.
QList<QByteArray> iccSegments(int count, int bytesEach)
{
    QList<QByteArray> segments;
    for (int i = 0; i < count; ++i) {
        QByteArray segment("ICC_PROFILE\0", 12);
        segment += char(i + 1);
        segment += char(count);
        for (int j = 0; j < bytesEach; ++j)
            segment += char((i * 31 + j * 7) & 0xFF);
        segments << segment;
    }
    return segments;
}

QByteArray xmpPacket()
{
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
}

// A Photoshop IRB (image resource block): signature, 8BIM resource 0x0404 with an empty name and a
// data size of 11, then one IPTC dataset 2:120 of 6 bytes.
QByteArray iptcBlock()
{
    QByteArray block("Photoshop 3.0\0"
                     "8BIM\x04\x04\0\0\0\0\0\x0b",
        26);
    block += QByteArray("\x1c\x02\x78\0\x06"
                        "Beach!",
        11);
    return block;
}

// Place names to look for after a reduction: the first six come from iptcWithPlaces and
// xmpWithPlaces, the last two only from the XMP.
QStringList placeNames()
{
    return { "Miradouro", "Lisboa", "Alfama", "Estremadura", "PRT", "Portugal", "Belem", "Tejo" };
}

QByteArray iptcWithPlaces()
{
    QByteArray record;
    auto dataset = [&](int number, const QByteArray& text) {
        // Each dataset is 0x1C, record 2, the dataset number, a 2-byte big-endian length, then the
        // text.
        record += QByteArray("\x1c\x02", 2) + char(number) + bigEndian16(int(text.size())) + text;
    };
    dataset(120, "Beach!");
    dataset(27, "Miradouro");
    dataset(90, "Lisboa");
    dataset(92, "Alfama");
    dataset(95, "Estremadura");
    dataset(100, "PRT");
    dataset(101, "Portugal");
    // 22 bytes: the 14-byte signature, 8BIM, resource 0x0404 and an empty two-byte name; the
    // 4-byte big-endian record size follows.
    QByteArray block("Photoshop 3.0\0"
                     "8BIM\x04\x04\0\0",
        22);
    char size[4];
    qToBigEndian(quint32(record.size()), size);
    return block + QByteArray(size, 4) + record;
}

QByteArray xmpWithPlaces()
{
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
          "rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
          "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
          "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" photoshop:City=\"Lisboa\" "
          "photoshop:State=\"Estremadura\" photoshop:Country=\"Portugal\">"
          "<Iptc4xmpCore:Location>Alfama</Iptc4xmpCore:Location>"
          "<Iptc4xmpCore:CountryCode>PRT</Iptc4xmpCore:CountryCode>"
          "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
          "<Iptc4xmpExt:City>Belem</Iptc4xmpExt:City><Iptc4xmpExt:Sublocation>Tejo"
          "</Iptc4xmpExt:Sublocation></rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>"
          "<dc:title>Harbour</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Encodes a real 8 × 8 picture, then rewrites its frame header to claim width × height. Values
// above 65535 wrap.
QByteArray jpegClaiming(int width, int height, bool progressive)
{
    JpegOptions options;
    options.width = 8;
    options.height = 8;
    options.progressive = progressive;
    QByteArray jpeg = makeJpeg(options);
    const char sof = progressive ? '\xC2' : '\xC0';
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF") + sof);
    if (at < 0)
        fail("jpegClaiming");
    // After FF Cx come a 2-byte length and a precision byte, so height sits at offsets 5–6 and
    // width at 7–8.
    jpeg.replace(at + 5, 2, bigEndian16(height));
    jpeg.replace(at + 7, 2, bigEndian16(width));
    // Keep only the headers and a few bytes of the first scan.
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // For three components the SOS segment spans 14 bytes from its marker, so 6 bytes of entropy
    // data remain, and there is no EOI.
    return jpeg.left(sos + 20);
}

// Hand-built progressive greyscale JPEG whose every coefficient is zero. One DC scan is followed
// by scans - 1 identical AC scans made only of end-of-band runs, so scans counts the DC scan too.
QByteArray progressiveWithEmptyScans(int width, int height, int scans)
{
    auto segment = [](int marker, const QByteArray& body) {
        // The length field counts itself, hence body size + 2.
        return QByteArray("\xFF", 1) + char(marker) + bigEndian16(int(body.size()) + 2) + body;
    };
    // Huffman-coded data with 0xFF bytes stuffed; padded with one bits.
    struct BitWriter {
        QByteArray bytes;
        quint32 bits = 0;
        int count = 0;
        // Bits go out most significant first. A completed 0xFF byte is followed by a stuffed 0x00,
        // so it cannot be read as a marker.
        void put(quint32 value, int length)
        {
            for (int i = length - 1; i >= 0; --i) {
                bits = (bits << 1) | ((value >> i) & 1u);
                if (++count == 8) {
                    bytes += char(bits);
                    if (bits == 0xFF)
                        bytes += '\0';
                    bits = 0;
                    count = 0;
                }
            }
        }
        QByteArray finish()
        {
            // The low 8 - count bits of 0xFF are all ones, which fills the last byte with one
            // bits.
            if (count > 0)
                put(0xFF, 8 - count);
            return bytes;
        }
    };
    auto scanHeader = [&](int ss, int se) {
        // One component (id 1, both tables 0), band ss..se, Ah = Al = 0.
        return segment(0xDA, QByteArray("\x01\x01\x00", 3) + char(ss) + char(se) + '\0');
    };
    // One 1 × 1-sampled component, so blocks round up per axis: 80 × 80 gives 10 × 10 = 100.
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);

    QByteArray jpeg("\xFF\xD8", 2);
    // Table 0 with every step 1; the frame that follows has 8-bit precision and one component with
    // id 1, 1 × 1 sampling and table 0.
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    jpeg += segment(0xC2,
        QByteArray(1, '\x08') + bigEndian16(height) + bigEndian16(width)
            + QByteArray("\x01\x01\x11\x00", 4));
    // DC: one code of one bit, for a difference of 0. AC: end-of-band runs of 2^r + r bits
    // (r = 0..14), four bits each, codes 0000 to 1110.
    jpeg += segment(0xC4, QByteArray("\x00\x01", 2) + QByteArray(15, '\0') + '\0');
    // Class 1, table 0: no codes of lengths 1 to 3, fifteen of length 4, none longer; the symbols
    // are EOBr with r = 0..14.
    QByteArray ac("\x10\0\0\0\x0F", 5);
    ac += QByteArray(12, '\0');
    for (int r = 0; r <= 14; ++r)
        ac += char(r << 4);
    jpeg += segment(0xC4, ac);

    // One zero bit per block codes a DC difference of 0.
    BitWriter dc;
    for (qint64 i = 0; i < blocks; ++i)
        dc.put(0, 1);
    jpeg += scanHeader(0, 0) + dc.finish();

    BitWriter runs;
    for (qint64 left = blocks; left > 0;) {
        const int run = int(std::min<qint64>(left, 32767));
        // An EOBr symbol is followed by r extra bits, and the run is 2^r plus those bits. For 100
        // blocks, r = 6 (code 0110), then 36 in six bits. Runs are capped at 32767, the largest
        // EOB14 can express.
        const int r = std::bit_width(unsigned(run)) - 1;
        runs.put(unsigned(r), 4);
        runs.put(unsigned(run - (1 << r)), r);
        left -= run;
    }
    const QByteArray empty = scanHeader(1, 63) + runs.finish();
    // The same AC scan bytes are appended repeatedly.
    for (int i = 1; i < scans; ++i)
        jpeg += empty;
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// A single-frame 256-colour GIF whose pixel values form a diagonal ramp; every pixel is sent as a
// literal LZW code.
QByteArray makeGif(int width, int height)
{
    QByteArray gif("GIF89a");
    gif += char(width & 0xFF) + QByteArray(1, char(width >> 8));
    gif += char(height & 0xFF) + QByteArray(1, char(height >> 8));
    // 0xF7 sets the global-table flag, 8-bit colour resolution and a table of 2^(7+1) = 256
    // entries; background index and aspect ratio are 0.
    gif += QByteArray("\xF7\0\0", 3); // global table of 256 colours
    for (int i = 0; i < 256; ++i)
        gif += QByteArray(1, char(i)) + char(255 - i) + char(i / 2);
    // Image descriptor at (0, 0) covering the whole screen, with no local table and no
    // interlacing.
    gif += ',' + QByteArray(4, '\0');
    gif += char(width & 0xFF) + QByteArray(1, char(width >> 8));
    gif += char(height & 0xFF) + QByteArray(1, char(height >> 8));
    gif += QByteArray(1, '\0');
    // Size 8 makes code 256 the clear code, 257 end of information, and 258 the first free code.
    gif += char(8); // LZW minimum code size

    // Nine-bit codes only: a clear code before the table would grow to ten bits.
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // GIF packs codes least significant bit first; whole bytes are flushed as soon as they are
    // complete.
    auto put = [&](int code) {
        bits |= static_cast<quint32>(code) << count;
        count += 9;
        while (count >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    put(256);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // After a clear, each literal but the first adds one table entry. So 254 literals add
            // 253 entries, codes 258 to 510, and the next free code never reaches 512, the point
            // where codes would need ten bits.
            if (sinceClear == 254) {
                put(256);
                sinceClear = 0;
            }
            put((x + y) & 0xFF); // a smooth diagonal ramp
            ++sinceClear;
        }
    }
    put(257);
    // Fewer than eight bits can remain, and they fit in one final byte.
    if (count > 0)
        data += char(bits & 0xFF);
    // The code stream is split into sub-blocks of at most 255 bytes, each preceded by its length;
    // a zero-length block ends it.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif += char(block.size()) + block;
    }
    gif += QByteArray(1, '\0');
    gif += ';';
    return gif;
}

// Writes image with Qt's writer for the given format, aborting if the write fails. Qt writes only
// icons, so "cur" is written as ICO and the type field at byte 2 becomes 2, which marks a cursor
// file.
QByteArray makeImageFile(const QImage& image, const char* format)
{
    const bool cursor = qstrcmp(format, "cur") == 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, cursor ? "ico" : format);
    if (!writer.write(image))
        fail("makeImageFile");
    if (cursor)
        bytes[2] = 2;
    return bytes;
}

// Each libjpeg stage runs separately, so a failure returns the fields filled so far. Header fields
// exist once the header is read, but pixels, warnings and decoded are set only after the whole
// decode finishes.
JpegInspection inspectJpeg(const QByteArray& jpeg)
{
    JpegInspection result;
    JpegDecompressor decoder;
    // Corrupt-data warnings are counted instead of stopping the decode.
    decoder.errors.warningsAreErrors = false;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    // COM and all sixteen APPn markers are saved at up to 0xFFFF bytes, the largest a segment can
    // hold, so marker_list keeps them whole and in file order.
    if (!decoder.run([&](jpeg_decompress_struct& c) {
            jpeg_mem_src(&c, data, size);
            jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
            for (int n = 0; n < 16; ++n)
                jpeg_save_markers(&c, JPEG_APP0 + n, 0xFFFF);
            jpeg_read_header(&c, TRUE);
        }))
        return result;
    auto& c = decoder.cinfo;
    result.width = static_cast<int>(c.image_width);
    result.height = static_cast<int>(c.image_height);
    result.components = c.num_components;
    result.colorSpace = c.jpeg_color_space;
    result.progressive = c.progressive_mode;
    result.arithmetic = c.arith_code;
    result.adobeMarker = c.saw_Adobe_marker;
    // The first step of table 0, normally the luma DC step; 0 when that table is absent.
    result.lumaQuant0 = c.quant_tbl_ptrs[0] ? c.quant_tbl_ptrs[0]->quantval[0] : 0;
    result.hSampling0 = c.comp_info[0].h_samp_factor;
    result.vSampling0 = c.comp_info[0].v_samp_factor;
    for (auto* m = c.marker_list; m; m = m->next)
        result.markers.append({ m->marker,
            QByteArray(
                reinterpret_cast<const char*>(m->data), static_cast<qsizetype>(m->data_length)) });
    std::vector<unsigned char> row;
    QByteArray pixels;
    if (!decoder.run([](jpeg_decompress_struct& d) { jpeg_start_decompress(&d); }))
        return result;
    // One output row of output_components bytes per pixel. The buffer is sized once before the
    // loop, so the pointer captured below stays valid.
    row.resize(static_cast<size_t>(c.output_width) * c.output_components);
    unsigned char* rowData = row.data();
    while (c.output_scanline < c.output_height) {
        if (!decoder.run([rowData](jpeg_decompress_struct& d) {
                JSAMPROW rows[1] = { rowData };
                jpeg_read_scanlines(&d, rows, 1);
            }))
            return result;
        pixels.append(
            reinterpret_cast<const char*>(row.data()), static_cast<qsizetype>(row.size()));
    }
    // Even after every row is read, a failing finish leaves decoded false and pixels empty.
    if (!decoder.run([](jpeg_decompress_struct& d) { jpeg_finish_decompress(&d); }))
        return result;
    result.pixels = pixels;
    result.warnings = decoder.errors.warnings;
    result.decoded = true;
    return result;
}

// Rec. 601 luma from packed RGB; rgb must hold at least 3 × width × height bytes. Pure red gives
// lround(76.245) = 76.
QByteArray lumaOf(const QByteArray& rgb, int width, int height)
{
    QByteArray luma(static_cast<qsizetype>(width) * height, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.constData());
    for (qsizetype i = 0; i < luma.size(); ++i)
        luma[i] = char(std::lround(0.299 * p[3 * i] + 0.587 * p[3 * i + 1] + 0.114 * p[3 * i + 2]));
    return luma;
}

// Mean SSIM over 8 × 8 windows stepped by 4, counting only windows that lie wholly inside. Both
// inputs are single-channel rows of width bytes; a 16 × 16 image gives 3 × 3 = 9 windows.
double ssim(const unsigned char* a, const unsigned char* b, int width, int height)
{
    const double c1 = 6.5025, c2 = 58.5225; // (0.01 * 255)^2, (0.03 * 255)^2
    double total = 0;
    int windows = 0;
    for (int y = 0; y + 8 <= height; y += 4) {
        for (int x = 0; x + 8 <= width; x += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    const double va = a[(y + j) * width + x + i], vb = b[(y + j) * width + x + i];
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            }
            const double n = 64, ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            // For identical windows, va = vb = cov, so numerator and denominator are equal and the
            // window scores 1.
            total += ((2 * ma * mb + c1) * (2 * cov + c2))
                / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    // Images narrower or shorter than 8 have no window and score 0.
    return windows ? total / windows : 0;
}
}

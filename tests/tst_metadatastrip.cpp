// Leaving metadata out of a result: the segments kept for each choice, GPS taken out of EXIF in
// both byte orders with every other tag intact, GPS properties and place names out of XMP and
// IPTC, and EXIF or Photoshop blocks that are truncated or garbage never read past their end nor
// kept with a place in them.
#include "jpeg/metadatastrip.h"
#include "support/jpegfixtures.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using jpeg::JpegSegment;
using jpeg::Strip;

// Lets Strip be a column type in the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(jpeg::Strip)

namespace {
// IFD0 tag numbers the EXIF fixtures build entries from. gpsInfo is the pointer to the GPS
// directory, which the strip has to remove; the other three have to stay.
constexpr int make = 0x010F, orientation = 0x0112, gpsInfo = 0x8825, comment = 0x9C9C;

// Keeps the directory order, so tests can check order as well as membership: taking gpsInfo out of
// {make, orientation, gpsInfo, comment} must leave {make, orientation, comment}.
QList<int> tagsOf(const fixtures::ExifIfd0& ifd0)
{
    QList<int> tags;
    for (const fixtures::ExifEntry& entry : ifd0.entries)
        tags.append(entry.tag);
    return tags;
}

// One part of extended XMP: the 35-byte namespace with its NUL, a 32-character GUID, the total
// length and this part's offset as 4 big-endian bytes each, then the part's bytes. For parts of 12
// and 14 bytes, the second writes 00 00 00 1A then 00 00 00 0C.
QByteArray extendedXmpPart(const QByteArray& part, quint32 offset, quint32 total)
{
    // The explicit length keeps the trailing NUL, which a plain C string would stop before.
    QByteArray data("http://ns.adobe.com/xmp/extension/\0", 35);
    // Every part gets the same GUID, which ties the parts together.
    data += QByteArray(32, 'A'); // the GUID
    // The total comes before the offset in the header.
    for (const quint32 value : { total, offset }) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char((value >> shift) & 0xFF);
    }
    return data + part;
}

// Every segment kept for a file: EXIF with a location, XMP with one, the ICC profile in two
// parts, IPTC and a comment.
QList<JpegSegment> cameraSegments()
{
    const QList<QByteArray> icc = fixtures::iccSegments(2, 40);
    // segmentsKept indexes this list, so the order is fixed: 0 EXIF, 1 XMP, 2 and 3 the ICC parts,
    // 4 IPTC, 5 the comment.
    return { { JPEG_APP0 + 1, fixtures::exifWithGps(true, { make, orientation, gpsInfo }) },
        { JPEG_APP0 + 1, fixtures::xmpWithGps() }, { JPEG_APP0 + 2, icc.at(0) },
        { JPEG_APP0 + 2, icc.at(1) }, { JPEG_APP0 + 13, fixtures::iptcBlock() },
        { JPEG_COM, "a comment" } };
}

// fixtures::xmpWithPlaces()'s packet without its places.
QByteArray xmpWithoutPlaces()
{
    // Has to match byte for byte what the strip leaves of xmpWithPlaces(). The namespace
    // declarations stay even once nothing uses them; only the place names go.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
           "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
           "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Harbour</dc:title>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The segment stripped of GPS, or nothing when it was left out.
std::optional<QByteArray> withoutGps(const QByteArray& data, int marker = JPEG_APP0 + 1)
{
    // Runs the whole strip with Strip::Gps on a list holding just this segment. A test thus sees
    // exactly what happens to the segment alone: left out, kept as it was, or rewritten.
    const QList<JpegSegment> kept = jpeg::strippedSegments({ { marker, data } }, Strip::Gps);
    // nullopt stands for a segment that was left out, which is not the same as a kept segment
    // whose data is empty.
    if (kept.isEmpty())
        return std::nullopt;
    return kept.first().data;
}
}

class TestMetadataStrip : public QObject {
    Q_OBJECT
private slots:
    void segmentsKept_data();
    void segmentsKept();
    void exifGps_data();
    void exifGps();
    void malformedExif_data();
    void malformedExif();
    void mutatedExif();
    void xmpPlaces_data();
    void xmpPlaces();
    void iptcPlaces_data();
    void iptcPlaces();
    void extendedXmp_data();
    void extendedXmp();
};

// Nothing and Gps keep all six segments. All keeps only the two ICC parts, plus a new EXIF that
// segmentsKept checks on its own.
void TestMetadataStrip::segmentsKept_data()
{
    QTest::addColumn<Strip>("strip");
    QTest::addColumn<QList<int>>("kept"); // indexes into cameraSegments()
    QTest::newRow("nothing") << Strip::Nothing << QList<int> { 0, 1, 2, 3, 4, 5 };
    QTest::newRow("gps") << Strip::Gps << QList<int> { 0, 1, 2, 3, 4, 5 };
    QTest::newRow("all") << Strip::All << QList<int> { 2, 3 };
}

void TestMetadataStrip::segmentsKept()
{
    QFETCH(Strip, strip);
    QFETCH(QList<int>, kept);
    const QList<JpegSegment> source = cameraSegments();
    QList<JpegSegment> result = jpeg::strippedSegments(source, strip);
    // With All, the first segment is a new EXIF holding only orientation 6. It is checked and then
    // removed, so what remains lines up index for index with kept.
    if (strip == Strip::All) {
        // Of the EXIF only its orientation stays, first, in a segment of its own.
        QCOMPARE(result.value(0).data, fixtures::exifWithOrientation(6));
        result.removeFirst();
    }
    // Same count, then compared position by position, so the kept segments must also keep their
    // order.
    QCOMPARE(result.size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const JpegSegment& from = source.at(kept.at(i));
        QCOMPARE(result.at(i).marker, from.marker);
        // Only EXIF and XMP change, and only with gps.
        if (strip == Strip::Gps && from.marker == JPEG_APP0 + 1)
            QVERIFY(result.at(i).data != from.data);
        else
            QCOMPARE(result.at(i).data, from.data);
    }
}

// Each tag list in both TIFF byte orders, MM big-endian and II little-endian. The GPS pointer is
// placed first, in the middle, last, alone or nowhere, since removing an entry touches every entry
// after it.
void TestMetadataStrip::exifGps_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QList<int>>("tags");
    for (const bool big : { true, false }) {
        const char* order = big ? "MM" : "II";
        QTest::addRow("%s, gps in the middle", order)
            << big << QList<int> { make, orientation, gpsInfo, comment };
        QTest::addRow("%s, gps last", order) << big << QList<int> { make, orientation, gpsInfo };
        QTest::addRow("%s, gps first", order)
            << big << QList<int> { gpsInfo, make, orientation, comment };
        QTest::addRow("%s, gps alone", order) << big << QList<int> { gpsInfo };
        QTest::addRow("%s, no gps", order) << big << QList<int> { make, orientation, comment };
    }
}

void TestMetadataStrip::exifGps()
{
    QFETCH(bool, bigEndian);
    QFETCH(QList<int>, tags);
    // The 8 is expected back as the orientation value once the GPS entry is gone.
    const QByteArray source = fixtures::exifWithGps(bigEndian, tags, 8);
    const std::optional<fixtures::ExifIfd0> before = fixtures::readExifIfd0(source);
    QVERIFY(before);
    // Confirms the fixture really holds the tags in the given order, so the comparison after the
    // strip means something.
    QCOMPARE(tagsOf(*before), tags);
    const std::optional<QByteArray> result = withoutGps(source);
    QVERIFY(result);
    // With no GPS pointer the segment has to come back byte for byte.
    if (!tags.contains(gpsInfo)) {
        QCOMPARE(*result, source);
        return;
    }
    // Nothing moved: the values stored outside their entries are where their offsets say.
    QCOMPARE(result->size(), source.size());
    // The GPS directory's latitude bytes are gone too, not just the pointer. Since the size is
    // unchanged, they were overwritten in place.
    QVERIFY(!result->contains(fixtures::gpsLatitudeBytes(bigEndian)));
    const std::optional<fixtures::ExifIfd0> after = fixtures::readExifIfd0(*result);
    QVERIFY(after);
    QList<int> expected = tags;
    expected.removeAll(gpsInfo);
    QCOMPARE(tagsOf(*after), expected);
    QCOMPARE(after->next, before->next); // IFD1 is still found
    // Each entry that is left is matched to its old entry by tag and must keep its type, count and
    // value. Out-of-entry values therefore still lie where their offsets point.
    for (const fixtures::ExifEntry& entry : after->entries) {
        const auto same = std::find_if(before->entries.cbegin(), before->entries.cend(),
            [&](const fixtures::ExifEntry& old) { return old.tag == entry.tag; });
        QCOMPARE(entry.type, same->type);
        QCOMPARE(entry.count, same->count);
        QCOMPARE(entry.value, same->value);
        if (entry.tag == orientation)
            QCOMPARE(entry.value, 8u);
        // EXIF offsets count from the TIFF header, which follows the 6-byte "Exif\0\0". The make
        // string, "Camera1" with its NUL, is 8 bytes long and is read at 6 plus its offset.
        if (entry.tag == make)
            QCOMPARE(result->mid(6 + entry.value, 8), QByteArray("Camera1", 8));
    }
}

// patched writes bytes at a TIFF offset, that is past the 6-byte header. In this little-endian
// segment, IFD0 starts at 8: its count is at 8, its entries at 10, 22 and 34, and the GPS entry's
// value at 8+2+2*12+8 = 42.
void TestMetadataStrip::malformedExif_data()
{
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<bool>("kept");
    const QByteArray good = fixtures::exifWithGps(false, { make, orientation, gpsInfo });
    // Copies good, because replace changes the array it is called on.
    auto patched = [&](qsizetype at, QByteArray bytes) {
        return QByteArray(good).replace(6 + at, bytes.size(), bytes);
    };
    // When the TIFF header or IFD0 cannot be read, the segment is left out rather than passed on
    // unchecked.
    QTest::newRow("header only") << QByteArray("Exif\0\0", 6) << false;
    QTest::newRow("no byte order") << QByteArray("Exif\0\0XX*\0\x08\0\0\0", 14) << false;
    QTest::newRow("mixed byte order") << patched(0, "IM") << false;
    QTest::newRow("not 42") << patched(2, QByteArray("\x2b\0", 2)) << false;
    QTest::newRow("IFD0 past the end") << patched(4, "\xf0\xff\xff\xff") << false;
    // The offset points at the last byte: good.size() - 6 is the TIFF length, and one less is its
    // last index.
    QTest::newRow("IFD0 at the last byte")
        << patched(4, QByteArray(1, char(good.size() - 7))) << false;
    // A count of 0xFFFF entries whose table cannot fit in the segment.
    QTest::newRow("too many entries") << patched(8, "\xff\xff") << false;
    // IFD0's table whole but the next offset cut off: the entries are still found.
    QTest::newRow("cut after the entries") << good.left(6 + 8 + 2 + 3 * 12) << true;
    // IFD0 itself is readable, so the segment is kept even though its GPS directory is broken; the
    // GPS pointer still has to go.
    QTest::newRow("gps directory past the end")
        << patched(8 + 2 + 2 * 12 + 8, "\xf0\xff\xff\x7f") << true;
    // The GPS pointer leads back to IFD0 at offset 8, which makes a loop.
    QTest::newRow("gps directory is IFD0") << patched(8 + 2 + 2 * 12 + 8, "\x08") << true;
    QTest::newRow("gps directory at the last byte")
        << patched(8 + 2 + 2 * 12 + 8, QByteArray(1, char(good.size() - 7))) << true;
}

void TestMetadataStrip::malformedExif()
{
    QFETCH(QByteArray, segment);
    QFETCH(bool, kept);
    const std::optional<QByteArray> result = withoutGps(segment);
    QCOMPARE(bool(result), kept);
    if (!result)
        return;
    // A kept segment keeps its size, even when it was malformed.
    QCOMPARE(result->size(), segment.size());
    // A reader walking IFD0 (when it can: the next offset may be cut) finds no GPS pointer.
    if (const auto ifd0 = fixtures::readExifIfd0(*result))
        QVERIFY(!tagsOf(*ifd0).contains(gpsInfo));
}

// Every length of a good segment, then random bytes written over it: never a read past the
// end (the sanitizer build sees one), and what is kept has no GPS pointer a reader finds.
void TestMetadataStrip::mutatedExif()
{
    for (const bool big : { true, false }) {
        const QByteArray good = fixtures::exifWithGps(big, { make, orientation, gpsInfo, comment });
        // Every prefix, from empty to whole, so the cut falls once in each part: the header, the
        // table, the values and the GPS directory.
        for (qsizetype length = 0; length <= good.size(); ++length) {
            const std::optional<QByteArray> result = withoutGps(good.left(length));
            // Only output that still starts with "Exif" is worth walking as EXIF.
            if (result && result->startsWith("Exif")) {
                if (const auto ifd0 = fixtures::readExifIfd0(*result))
                    QVERIFY(!tagsOf(*ifd0).contains(gpsInfo));
            }
        }
        // Fixed seeds, so a failing round comes back with the same bytes.
        QRandomGenerator random(big ? 14 : 41);
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = good;
            // One to four bytes are overwritten, at indexes 6 to size-1. The "Exif\0\0" header
            // always survives, so only the TIFF part is mutated.
            for (int flips = 1 + int(random.bounded(4)); flips > 0; --flips)
                mutated[6 + random.bounded(mutated.size() - 6)] = char(random.bounded(256));
            const std::optional<QByteArray> result = withoutGps(mutated);
            if (!result)
                continue;
            QCOMPARE(result->size(), mutated.size());
            if (const auto ifd0 = fixtures::readExifIfd0(*result))
                QVERIFY2(!tagsOf(*ifd0).contains(gpsInfo), mutated.toHex().constData());
        }
    }
}

void TestMetadataStrip::xmpPlaces_data()
{
    // The APP1 XMP header, 29 bytes with its NUL. Every expected packet starts with it.
    const QByteArray header("http://ns.adobe.com/xap/1.0/\0", 29);
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QByteArray>("expected"); // empty: left out
    // GPS attributes and elements go, while exif:ExposureTime, dc:title and the namespace
    // declarations stay.
    QTest::newRow("three forms") << fixtures::xmpWithGps()
                                 << header
            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
              "rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:ExposureTime=\"1/60\">"
              "<dc:title>Harbour</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    // Names under the drone-dji prefix count as GPS. Each such attribute goes together with the
    // one whitespace character before it, and the line breaks after it stay.
    QTest::newRow("a drone's own, over lines")
        << header
            + "<rdf:Description drone-dji:GpsLatitude=\"+48.85\"\n  "
              "drone-dji:FlightYawDegree=\"+1.0\"\n\tdrone-dji:GpsLongitude=\"+2.29\"/>"
        << header + "<rdf:Description\n  drone-dji:FlightYawDegree=\"+1.0\"\n/>";
    // An element whose content runs over several lines goes whole, and its sibling stays.
    QTest::newRow("element over lines")
        << header + "<a><exif:GPSDestBearing>\n<rdf:Alt>1</rdf:Alt>\n</exif:GPSDestBearing><b/></a>"
        << header + "<a><b/></a>";
    const QByteArray plain = fixtures::xmpPacket();
    QTest::newRow("no gps") << plain << plain;
    // Bytes that are not UTF-8 do not stop the segment from being kept unchanged when there is
    // nothing to take out.
    const QByteArray notUtf8 = header + "<a t=\"\xff\xfe\"/>";
    QTest::newRow("not UTF-8, no gps") << notUtf8 << notUtf8;
    // With bytes that are not UTF-8, a segment holding GPS is left out whole rather than edited.
    QTest::newRow("not UTF-8, gps")
        << header + "<a t=\"\xff\" exif:GPSLatitude=\"1\"/>" << QByteArray();
    QTest::newRow("place names in three forms")
        << fixtures::xmpWithPlaces() << header + xmpWithoutPlaces();
    // A name counts under whatever prefix its namespace is bound to, and only there.
    const QByteArray bound = header
        + "<d xmlns:ps=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:o=\"http://example.com/o/\" "
          "ps:City='Lisboa' ps:Headline=\"h\" o:City=\"kept\"><ps:Country/>"
          "<ps:CountryName>kept</ps:CountryName><LocationCreated>kept</LocationCreated></d>";
    // ps:City, even in single quotes, and <ps:Country/> go. ps:Headline, o:City under another
    // namespace, ps:CountryName and the unprefixed LocationCreated stay.
    QTest::newRow("own prefix, other namespaces") << bound
                                                  << header
            + "<d xmlns:ps=\"http://ns.adobe.com/photoshop/1.0/\" "
              "xmlns:o=\"http://example.com/o/\" "
              "ps:Headline=\"h\" o:City=\"kept\"><ps:CountryName>kept</ps:CountryName>"
              "<LocationCreated>kept</LocationCreated></d>";
    // A place name is treated like GPS in a segment that is not UTF-8: the whole segment goes.
    QTest::newRow("not UTF-8, a place") << header
            + "<a t=\"\xff\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
              "photoshop:City=\"x\"/>" << QByteArray();
}

void TestMetadataStrip::xmpPlaces()
{
    QFETCH(QByteArray, segment);
    QFETCH(QByteArray, expected);
    // value_or turns a left-out segment into an empty array, which matches the rows' empty
    // expected value.
    QCOMPARE(withoutGps(segment).value_or(QByteArray()), expected);
}

namespace {
// The low `bytes` bytes of value, most significant first: be(3, 4) gives 00 00 00 03.
QByteArray be(quint32 value, int bytes)
{
    QByteArray out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
    return out;
}

QByteArray dataset(int record, int number, const QByteArray& text)
{
    // A dataset is 0x1C, record, number, a 2-byte length, then the text. dataset(2, 120, "Beach!")
    // is 1C 02 78 00 06 followed by the six characters.
    return QByteArray(1, '\x1c') + char(record) + char(number) + be(quint32(text.size()), 2) + text;
}

// An image resource: its id, a name, and its data padded to an even length unless unpadded.
QByteArray resource(int id, const QByteArray& data, bool padded = true)
{
    // "8BIM", a 2-byte id, the name as a length byte and three characters (4 bytes, an even
    // total), a 4-byte size, then the data.
    QByteArray out = "8BIM" + be(quint32(id), 2)
        + QByteArray("\x03"
                     "Abc",
            4)
        + be(quint32(data.size()), 4) + data;
    // An odd length gets one pad byte. The caption dataset is 5 + 6 = 11 bytes, so it is padded
    // unless padded is false.
    return padded && data.size() % 2 ? out + '\0' : out;
}

QByteArray photoshop(const QByteArray& resources)
{
    // The 14-byte signature, with its NUL, that starts a Photoshop APP13 block.
    return QByteArray("Photoshop 3.0\0", 14) + resources;
}

QByteArray md5(const QByteArray& bytes)
{
    // 16 bytes, the same length as the stale digest below.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}
}

void TestMetadataStrip::iptcPlaces_data()
{
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QByteArray>("expected"); // empty: left out
    const QByteArray caption = dataset(2, 120, "Beach!"), keywords = dataset(2, 25, "sea");
    QByteArray places;
    // Seven place datasets, all "Lisboa", which the strip must remove.
    for (const int number : { 26, 27, 90, 92, 95, 100, 101 })
        places += dataset(2, number, "Lisboa");
    const QByteArray thumbnail = resource(0x040C, "\xff\xd8 a thumbnail");
    // Only the place datasets go. The thumbnail resource and the other datasets stay in their
    // order.
    QTest::newRow("every place dataset")
        << photoshop(thumbnail + resource(0x0404, caption + places + keywords))
        << photoshop(thumbnail + resource(0x0404, caption + keywords));
    // A digest that matched the old record is recomputed over the new one.
    QTest::newRow("the digest follows the record")
        << photoshop(resource(0x0404, places + caption) + resource(0x0425, md5(places + caption)))
        << photoshop(resource(0x0404, caption) + resource(0x0425, md5(caption)));
    const QByteArray stale = QByteArray(16, 'x');
    // A digest that did not match the record is left as it was.
    QTest::newRow("a stale digest stays")
        << photoshop(resource(0x0404, caption + places) + resource(0x0425, stale))
        << photoshop(resource(0x0404, caption) + resource(0x0425, stale));
    // A dataset whose length has a length of its own (4 bytes here).
    const QByteArray extended = QByteArray("\x1c\x02\x5a\x80\x04", 5) + be(3, 4) + "Rio";
    // Its number, 0x5a, is 90, one of the places above. It goes whole, with its 4-byte length and
    // "Rio", and the trailing zeros stay.
    QTest::newRow("extended length")
        << photoshop(resource(0x0404, extended + caption + QByteArray(3, '\0')))
        << photoshop(resource(0x0404, caption + QByteArray(3, '\0')));
    // XMP carried in a Photoshop resource loses its places just as an APP1 packet does. mid(29)
    // drops the APP1 header.
    QTest::newRow("xmp inside") << photoshop(resource(0x0424, fixtures::xmpWithPlaces().mid(29)))
                                << photoshop(resource(0x0424, xmpWithoutPlaces()));
    // Nothing to take out: the block stays byte for byte, its last pad missing as it was.
    const QByteArray plain = photoshop(thumbnail + resource(0x0404, caption, false));
    QTest::newRow("no place") << plain << plain;
    // An APP13 that does not start with the Photoshop signature passes through unchanged.
    QTest::newRow("another kind of APP13")
        << QByteArray("Adobe_CM\0\x01", 10) << QByteArray("Adobe_CM\0\x01", 10);
    // A dataset that claims 0x40 bytes but has only three left is left out.
    QTest::newRow("dataset past the end")
        << photoshop(resource(0x0404, caption + QByteArray("\x1c\x02\x5a\x00\x40Lis", 8)))
        << QByteArray();
    // A resource cut four bytes short of its declared size is left out.
    QTest::newRow("resource past the end")
        << photoshop(resource(0x0404, caption + places).chopped(4)) << QByteArray();
    // A record that does not start with a dataset marker is left out, even though places follow
    // it.
    QTest::newRow("not a record") << photoshop(resource(0x0404, "garbage" + places))
                                  << QByteArray();
}

void TestMetadataStrip::iptcPlaces()
{
    QFETCH(QByteArray, segment);
    QFETCH(QByteArray, expected);
    // The APP13 marker sends the segment through the Photoshop and IPTC path.
    QCOMPARE(withoutGps(segment, JPEG_APP0 + 13).value_or(QByteArray()), expected);
}

// The parts are split in the middle of a name, so a match is found only when the parts are joined
// by their offsets.
void TestMetadataStrip::extendedXmp_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("kept");
    QTest::newRow("no gps") << QByteArray("<a><depth>12") << QByteArray("34</depth></a>") << true;
    QTest::newRow("gps split between parts")
        << QByteArray("<a exif:GP") << QByteArray("SLatitude=\"1\"/>") << false;
    QTest::newRow("a place split between parts")
        << QByteArray("<a xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:Ci")
        << QByteArray("ty=\"Lisboa\"/>") << false;
}

void TestMetadataStrip::extendedXmp()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, kept);
    // Both parts give the same total, the length of the joined text.
    const quint32 total = quint32(first.size() + second.size());
    const QList<JpegSegment> source { { JPEG_APP0 + 1, fixtures::xmpPacket() },
        { JPEG_APP0 + 1, extendedXmpPart(first, 0, total) },
        { JPEG_APP0 + 1, extendedXmpPart(second, quint32(first.size()), total) } };
    const QList<JpegSegment> result = jpeg::strippedSegments(source, Strip::Gps);
    // The main packet has no GPS and always stays. The extended parts are kept or dropped
    // together, never one without the other.
    QCOMPARE(result.size(), kept ? 3 : 1);
    QCOMPARE(result.first().data, fixtures::xmpPacket());
}

QTEST_GUILESS_MAIN(TestMetadataStrip)
#include "tst_metadatastrip.moc"

/*
 * Checks the Huffman codes the JPEG coder builds from symbol counts, the counts the quantiser
 * gathers while writing a block, and the size of whole re-encoded files. The first test feeds
 * huffmanCodeFor hand-made counts and checks the resulting table against the JPEG rules. The
 * second checks that quantizeBlock counts the same symbols countAcSymbols finds in its output. The
 * third re-encodes sources sequentially and compares the size with libjpeg recoding the same
 * coefficients using its own optimised tables.
 */
#include "jpeg/codec.h"
#include "jpeg/huffmantables.h"
#include "jpeg/ownmark.h"
#include "jpeg/quantizer.h"
#include "jpeg/quanttables.h"
#include "support/fixtures.h"
#include "support/jpegfixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <random>

using namespace jpeg;

// Lets SymbolCounts be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SymbolCounts)

// The converter makes its Huffman tables from counts it takes while quantising, instead of
// letting libjpeg read every block once more.
class TstHuffman : public QObject {
    Q_OBJECT

    // libjpeg's own optimised coding of the same coefficients, for comparison.
    static QByteArray recodedByLibjpeg(const QByteArray& jpeg)
    {
        jpeg_decompress_struct in {};
        jpeg_compress_struct out {};
        jpeg_error_mgr errors {};
        // Both objects share one error manager with libjpeg's standard handlers, so a fatal error
        // ends the process rather than returning here.
        in.err = out.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&in);
        jpeg_create_compress(&out);
        jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()),
            static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&in, TRUE);
        // The coefficient arrays belong to the decompressor, so compression must finish before
        // jpeg_finish_decompress releases them.
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // jpeg_mem_dest allocates the buffer and fills in its size as output is written, which is
        // why the bytes are copied out before the buffer is freed with std::free.
        jpeg_mem_dest(&out, &buffer, &size);
        // Copies the quantisation tables, sampling factors and components, so only the entropy
        // coding can differ from the input.
        jpeg_copy_critical_parameters(&in, &out);
        out.optimize_coding = TRUE;
        jpeg_write_coefficients(&out, arrays);
        jpeg_finish_compress(&out);
        jpeg_finish_decompress(&in);
        QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(buffer);
        return bytes;
    }

private slots:
    void codesAreValidAndOrdered_data()
    {
        QTest::addColumn<SymbolCounts>("counts");
        QTest::addColumn<bool>("dc");
        QTest::newRow("nothing counted, dc") << SymbolCounts {} << true;
        QTest::newRow("nothing counted, ac") << SymbolCounts {} << false;
        SymbolCounts one {};
        one[0x01] = 1000;
        QTest::newRow("one symbol") << one << false;
        // Counts like Fibonacci's make a Huffman code as deep as there are symbols: far past
        // 16 bits before the adjustment.
        SymbolCounts deep {};
        // The 40th value here is 102334155, which still fits in 32 bits.
        std::uint32_t a = 1, b = 1;
        for (int symbol = 1; symbol <= 40; ++symbol) {
            deep[symbol] = a;
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        QTest::newRow("deep") << deep << false;
        std::mt19937 random(3);
        SymbolCounts photo {};
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                photo[(run << 4) | size] = random() % ((200000u >> (run + size)) + 1);
        // EOB (0x00) and the sixteen-zero run (0xF0) lie outside the loop's sizes 1..10, so they
        // are set by hand.
        photo[0x00] = 90000;
        photo[0xF0] = 700;
        QTest::newRow("photo-like") << photo << false;
    }
    void codesAreValidAndOrdered()
    {
        QFETCH(SymbolCounts, counts);
        QFETCH(bool, dc);
        const HuffmanCode code = huffmanCodeFor(counts, dc);

        int total = 0;
        // This is a Kraft sum in units of 2^-16. For example, two 1-bit codes fill 65536 and fail,
        // while 1 and 2 bits give 49152 and pass.
        long long space = 0; // of 2^16: the all-ones code must stay unused
        for (int n = 1; n <= 16; ++n) {
            total += code.bits[n];
            space += static_cast<long long>(code.bits[n]) << (16 - n);
        }
        QCOMPARE(code.bits[0], 0);
        QCOMPARE(total, code.valueCount);
        QVERIFY(space < (1 << 16));

        // Values are listed in order of code length, so the n-th group of bits[n] entries has n
        // bits; 0 marks a symbol with no code.
        std::array<int, 256> length {};
        int at = 0;
        for (int n = 1; n <= 16; ++n)
            for (int i = 0; i < code.bits[n]; ++i) {
                const int symbol = code.values[at++];
                QVERIFY2(length[symbol] == 0, "a symbol listed twice");
                length[symbol] = n;
            }
        for (int symbol = 0; symbol < 256; ++symbol) {
            // DC needs every category 0..11 and AC always needs EOB, whether counted or not.
            const bool needed = counts[symbol] > 0 || (dc ? symbol <= 11 : symbol == 0);
            QCOMPARE(length[symbol] > 0, needed);
        }
        // A symbol counted more often never has the longer code (one given a code uncounted
        // counts as once).
        auto counted
            = [&](int symbol) { return std::max(counts[symbol], length[symbol] > 0 ? 1u : 0u); };
        for (int s = 0; s < 256; ++s)
            for (int t = 0; t < 256; ++t)
                if (counted(s) > counted(t) && length[t] > 0)
                    QVERIFY2(length[s] <= length[t],
                        qPrintable(
                            QStringLiteral("%1 (%2 times, %3 bits) against %4 (%5 times, %6 bits)")
                                .arg(s)
                                .arg(counted(s))
                                .arg(length[s])
                                .arg(t)
                                .arg(counted(t))
                                .arg(length[t])));
    }

    void quantiserRoundsAndCountsWhatItWrites()
    {
        std::mt19937 random(11);
        std::normal_distribution<float> spread(0, 1);
        const QuantTable table(libjpegTable(75, false));
        const AcRate rate = AcRate::standard(false);
        for (int round = 0; round < 2000; ++round) {
            float coefficients[64];
            // The scale runs from 2 to 394. Dividing by 1 + k/4 shrinks each later group of four
            // coefficients, down to a sixteenth for k = 60..63.
            const float scale = 2.0f + static_cast<float>(round % 50) * 8;
            for (int k = 0; k < 64; ++k)
                coefficients[k] = spread(random) * scale / (1 + k / 4);
            for (const float lambda : { 0.0f, 0.05f, 0.5f }) {
                std::int16_t out[64];
                SymbolCounts counted {}, found {};
                // The counts gathered while quantising must equal a fresh count of the written
                // block, since these counts are what the tables are built from.
                quantizeBlock(coefficients, table, rate, lambda, out, &counted);
                countAcSymbols(out, found);
                QVERIFY2(counted == found, qPrintable(QStringLiteral("round %1").arg(round)));
                // Plain rounding gives the nearest step; the trellis keeps the sign and at most
                // lowers a magnitude by one step, or zeroes it.
                for (int k = 0; k < 64; ++k) {
                    const long nearest = std::lround(coefficients[k] / table.step[k]);
                    // The DC coefficient and the lambda-0 case must be plain rounding.
                    const bool allowed = lambda == 0 || k == 0 ? out[k] == nearest
                                                               : out[k] == 0 || out[k] == nearest
                            || out[k] == nearest - (nearest > 0 ? 1 : -1);
                    QVERIFY2(allowed,
                        qPrintable(QStringLiteral("round %1, lambda %2, coefficient %3: %4 for %5")
                                       .arg(round)
                                       .arg(lambda)
                                       .arg(k)
                                       .arg(out[k])
                                       .arg(coefficients[k] / table.step[k])));
                }
            }
        }
    }

    // Its files are as small as libjpeg's optimised coding of the same coefficients, give or
    // take the DC categories it codes without counting them: the counts are the scan's.
    void filesAreAsSmallAsLibjpegsCoding_data()
    {
        QTest::addColumn<QByteArray>("source");
        using fixtures::JpegOptions;
        auto jpeg = [](JpegOptions::Kind kind, int width, int height, int lumaH) {
            JpegOptions options;
            options.kind = kind;
            options.width = width;
            options.height = height;
            // A luma factor of 2 in both directions with single-factor chroma gives 4:2:0; 1 gives
            // 4:4:4.
            options.lumaH = options.lumaV = lumaH;
            return fixtures::makeJpeg(options);
        };
        QTest::newRow("4:2:0, whole MCUs") << jpeg(JpegOptions::Kind::Rgb, 128, 96, 2);
        // 123 by 77 is not a multiple of the 16-pixel MCU, so the edge blocks are padded.
        QTest::newRow("4:2:0, padded MCUs") << jpeg(JpegOptions::Kind::Rgb, 123, 77, 2);
        QTest::newRow("4:4:4 source") << jpeg(JpegOptions::Kind::Rgb, 101, 67, 1);
        QTest::newRow("gray") << jpeg(JpegOptions::Kind::Gray, 99, 71, 2);
        QTest::newRow("cmyk") << jpeg(JpegOptions::Kind::Cmyk, 90, 70, 2);
        QTest::newRow("ycck") << jpeg(JpegOptions::Kind::Ycck, 90, 70, 2);
        // A non-JPEG source, so the coefficients come from pixels rather than from a decoded JPEG.
        QTest::newRow("bmp") << fixtures::makeImageFile(fixtures::photoLike(95, 61), "bmp");
    }
    void filesAreAsSmallAsLibjpegsCoding()
    {
        QFETCH(QByteArray, source);
        Tuning sequential;
        // libjpeg's recoding writes a sequential scan, so ours is made sequential too, to compare
        // like with like.
        sequential.progressive = false;
        const QByteArray ours = reencode(source, { .quality = 75, .tuning = sequential }).bytes;
        const auto inspected = fixtures::inspectJpeg(ours);
        QVERIFY(inspected.decoded);
        // A valid file is required before comparing, since libjpeg must be able to read its
        // coefficients.
        QCOMPARE(inspected.warnings, 0);
        const QByteArray libjpegs = recodedByLibjpeg(ours);
        const qsizetype mark = 4 + ownMarkBytes; // a segment libjpeg's copy leaves out
        // The 24 bytes allow for the DC tables, which are built without counts.
        QVERIFY2(ours.size() - mark <= libjpegs.size() + 24,
            qPrintable(
                QStringLiteral("%1 bytes against %2").arg(ours.size()).arg(libjpegs.size())));
    }
};

// Runs the slots with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TstHuffman)
#include "tst_huffman.moc"

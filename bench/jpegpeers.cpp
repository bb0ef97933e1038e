/*
 * Makes the comparison JPEGs the benchmarks read. libjpeg-turbo runs in this process and writes
 * into memory through JpegCompressor. cjpegli is run once per quality, and mozjpeg through a
 * single node run that covers every quality. The external programs write files into the given
 * folder, and takeFile reads each one back and deletes it.
 */
#include "bench/jpegpeers.h"

#include "jpeg/libjpeghandles.h"
#include "jpeg/scanlines.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace jpeg;

namespace {
// Deletes the file whether or not it could be read. A file that cannot be opened gives empty
// bytes.
QByteArray takeFile(const QString& path)
{
    QFile file(path);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return bytes;
}

// Merged channels keep the program's output off the terminal. Success needs a normal exit with
// code 0.
bool runQuietly(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}
}

QByteArray encodeLibjpeg(const DecodedPicture& picture, int quality, bool progressive)
{
    JpegCompressor jpeg;
    jpeg.useMemoryDestination();
    // run returns false when libjpeg fails during the callback, and an empty array is returned
    // then.
    const bool done = jpeg.run([&](jpeg_compress_struct& c) {
        describeInput(c, picture);
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        c.optimize_coding = TRUE;
        // JDCT_ISLOW selects libjpeg's accurate integer DCT.
        c.dct_method = JDCT_ISLOW;
        if (progressive)
            jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        writeScanlines(c, picture);
        jpeg_finish_compress(&c);
    });
    return done ? jpeg.output() : QByteArray();
}

QMap<int, QByteArray> encodeJpegli(
    const PeerTools& tools, const QString& ppm, const QList<int>& qualities, const QString& folder)
{
    QMap<int, QByteArray> files;
    for (int quality : qualities) {
        const QString output = folder + QStringLiteral("/jpegli%1.jpg").arg(quality);
        QProcess process;
        if (runQuietly(process, tools.cjpegli, { ppm, output, "-q", QString::number(quality) }))
            files[quality] = takeFile(output);
    }
    return files;
}

QMap<int, QByteArray> encodeMozjpeg(
    const PeerTools& tools, const QString& ppm, const QList<int>& qualities, const QString& folder)
{
    // One node process for all qualities: loading sharp takes longer than an encode.
    const QString prefix = folder + QStringLiteral("/mozjpeg");
    // The arguments are the script, the PPM, the output prefix and then each quality.
    QStringList arguments { tools.mozjpegScript, ppm, prefix };
    for (int quality : qualities)
        arguments << QString::number(quality);
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), tools.sharpFolder + "/node_modules");
    process.setProcessEnvironment(environment);
    QMap<int, QByteArray> files;
    // The script's exit status is ignored. Each quality counts if a non-empty file appeared for
    // it, such as folder/mozjpeg75.jpg, so a partial run keeps the qualities it wrote.
    runQuietly(process, QStringLiteral("node"), arguments);
    for (int quality : qualities) {
        QByteArray bytes = takeFile(prefix + QString::number(quality) + ".jpg");
        if (!bytes.isEmpty())
            files[quality] = bytes;
    }
    return files;
}

/*
 * Records on a result file the settings it was made with, and later tells whether a file carries
 * the same ones. resultOptions turns the options into text, markResult stores that text as an
 * extended attribute of the file itself (a link is not followed), and resultMark reads it back and
 * compares.
 */
#include "batch/resultmark.h"

#include "platform/pathbytes.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {
constexpr const char* attribute = "user.velmora.options";
}

QString resultOptions(const BatchOptions& options)
{
    // Lossless outranks look, look outranks quality; for example look 0, quality 85, strip All and
    // long edge 2000 give "quality=85 strip=all long-edge=2000".
    QString text = options.codec.lossless ? QStringLiteral("lossless")
        : options.codec.look > 0          ? QStringLiteral("look=%1").arg(options.codec.look)
                                          : QStringLiteral("quality=%1").arg(options.codec.quality);
    const char* strip = options.codec.strip == jpeg::Strip::All ? "all"
        : options.codec.strip == jpeg::Strip::Gps               ? "gps"
                                                                : "none";
    text += QStringLiteral(" strip=") + QString::fromLatin1(strip);
    // A result made smaller, or to a budget, is another result.
    const jpeg::Fit& fit = options.codec.fit;
    if (fit.longEdge > 0)
        text += QStringLiteral(" long-edge=%1").arg(fit.longEdge);
    if (fit.maxWidth > 0)
        text += QStringLiteral(" max-size=%1x%2").arg(fit.maxWidth).arg(fit.maxHeight);
    if (fit.maxBytes > 0)
        text += QStringLiteral(" max-bytes=%1").arg(fit.maxBytes);
    return text;
}

void markResult(const QString& path, const QString& options)
{
    const QByteArray value = options.toUtf8();
    ::lsetxattr(
        pathToBytes(path).constData(), attribute, value.constData(), size_t(value.size()), 0);
}

ResultMark resultMark(const QString& path, const QString& options)
{
    char value[256];
    const ssize_t size = ::lgetxattr(pathToBytes(path).constData(), attribute, value, sizeof value);
    // A missing attribute, or a value longer than the buffer, counts as Other; only a file system
    // without attributes gives Unknown.
    if (size < 0)
        return errno == ENOTSUP ? ResultMark::Unknown : ResultMark::Other;
    return QByteArray(value, int(size)) == options.toUtf8() ? ResultMark::Same : ResultMark::Other;
}

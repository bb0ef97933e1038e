/*
 * Turns path bytes into QString and back so that the round trip gives the same bytes. Valid UTF-8
 * runs are decoded by Qt. Each byte outside a valid sequence is stored as one escape unit
 * U+DC80..U+DCFF, and pathToBytes turns that unit back into its byte. readablePath is for display
 * only, where every lone surrogate becomes U+FFFD.
 */
#include "platform/pathbytes.h"

namespace {
constexpr char16_t escapeBase = 0xDC00; // a byte b that is not UTF-8 becomes U+DC00 + b
constexpr char16_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of bytes (shortest form, no surrogates,
// nothing above U+10FFFF), 0 when there is none.
qsizetype validSequence(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // The tighter second-byte ranges reject what a plain continuation check would let through. E0
    // needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates), F0 needs 90..BF (no
    // overlong forms) and F4 needs 80..8F (nothing above U+10FFFF).
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Lone continuation bytes 80..BF, overlong leads C0 and C1, and F5..FF all land here.
        return 0;
    }
    // A sequence cut off by the end fails as a whole. For "\xE2\x82" at the end, E2 is escaped,
    // and then 82 fails on its own.
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(at(i)))
            return 0;
    }
    return length;
}

bool isEscape(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}
}

QString pathFromBytes(QByteArrayView bytes)
{
    QString path;
    path.reserve(bytes.size());
    qsizetype run = 0; // where the valid UTF-8 not yet decoded begins
    qsizetype i = 0;
    while (i < bytes.size()) {
        // Valid sequences are only skipped over, so each run between bad bytes is decoded by a
        // single fromUtf8 call. Example: "x\xff.jpg" gives "x", then U+DCFF, then ".jpg".
        const qsizetype length = validSequence(bytes.sliced(i));
        if (length > 0) {
            i += length;
            continue;
        }
        path.append(QString::fromUtf8(bytes.sliced(run, i - run)));
        // Only bytes of 0x80 and above reach this line, because every byte below 0x80 is valid on
        // its own. Escapes therefore stay within U+DC80..U+DCFF, the range isEscape accepts.
        path.append(QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes.at(i)))));
        run = ++i;
    }
    path.append(QString::fromUtf8(bytes.sliced(run)));
    return path;
}

QByteArray pathToBytes(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size()
            && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (isEscape(unit)) {
            bytes.append(char(unit - escapeBase));
        } else if (QChar::isSurrogate(unit)) {
            // Lone high surrogates and U+DC00..U+DC7F fall here. They are never produced by
            // pathFromBytes.
            appendUtf8(bytes, replacement); // no decoded path holds it; as Qt encodes it
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString readablePath(const QString& path)
{
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size()
            && QChar::isLowSurrogate(shown.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(unit))
            shown[i] = QChar(replacement);
    }
    return shown;
}

/*
 * Reads the motion-photo properties from an XMP segment and rewrites the first container item's
 * length in place. packetText removes the XMP header and decodes the packet as UTF-8. parse walks
 * the XML with a stream reader, counting open elements to know when each item and the root close.
 * It collects MicroVideoOffset and each item's Length and Padding, whether given as attributes or
 * as child elements. For the first item it also records where its start tag ends and how its
 * Length attribute is spelled. withPrimaryLength uses that record to find the tag in the text and
 * replace only that attribute's value.
 */
#include "jpeg/motionphotoxmp.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace jpeg {

namespace {
    constexpr QByteArrayView xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    constexpr QStringView cameraNamespace = u"http://ns.google.com/photos/1.0/camera/";
    constexpr QStringView containerNamespace = u"http://ns.google.com/photos/1.0/container/";
    constexpr QStringView itemNamespace = u"http://ns.google.com/photos/1.0/container/item/";

    // Spaces around the number are allowed. For example, " 1234 " gives 1234, while "-5", "12.5"
    // and "" give nothing.
    std::optional<qint64> wholeNumber(QStringView text)
    {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        return value;
    }

    // Carries, besides the values, the two facts withPrimaryLength needs to find and edit the
    // first item's Length in the raw text.
    struct Parsed {
        MotionPhotoXmp xmp;
        qint64 firstItemTagEnd = -1; // the character offset just past the first item's start tag
        QString firstLengthAttribute; // its qualified name, when the length is an attribute
    };

    // Sets a property from its text; false when the text is not a whole number.
    bool take(QStringView name, QStringView text, MotionPhotoXmp::Item& item)
    {
        const std::optional<qint64> value = wholeNumber(text);
        if (!value)
            return false;
        if (name == u"Length")
            item.length = *value;
        else
            item.padding = *value;
        return true;
    }

    // depth counts open elements. itemDepth is the depth of the container Item currently open, or
    // 0 when none is open. Reading stops as soon as depth returns to 0, so content after the root
    // is never tokenised.
    std::optional<Parsed> parse(const QString& text)
    {
        Parsed parsed;
        QXmlStreamReader reader(text);
        int depth = 0, itemDepth = 0;
        bool rootClosed = false;
        while (!reader.atEnd() && !rootClosed) {
            reader.readNext();
            if (reader.isEndElement()) {
                // This is checked before depth drops, so an Item opened at depth 3 is closed by
                // the end tag seen while depth is 3. After that, Length or Padding elements are no
                // longer taken as item properties.
                if (depth == itemDepth)
                    itemDepth = 0;
                rootClosed = --depth == 0;
                continue;
            }
            if (!reader.isStartElement())
                continue;
            ++depth;
            const bool isItem
                = reader.namespaceUri() == containerNamespace && reader.name() == u"Item";
            if (isItem) {
                itemDepth = depth;
                // An Item gets an entry even when it names no Length, so its length stays 0 and
                // items keep the directory's order.
                parsed.xmp.items.append(MotionPhotoXmp::Item {});
                if (parsed.xmp.items.size() == 1)
                    parsed.firstItemTagEnd = reader.characterOffset();
            }
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView name = attribute.name();
                // The attribute is accepted on any element. A later one replaces an earlier one,
                // and any value that is not a whole number refuses the whole packet.
                if (attribute.namespaceUri() == cameraNamespace && name == u"MicroVideoOffset") {
                    parsed.xmp.microVideoOffset = wholeNumber(attribute.value());
                    if (!parsed.xmp.microVideoOffset)
                        return std::nullopt;
                }
                if (isItem && attribute.namespaceUri() == itemNamespace
                    && (name == u"Length" || name == u"Padding")) {
                    if (!take(name, attribute.value(), parsed.xmp.items.last()))
                        return std::nullopt;
                    if (name == u"Length" && parsed.xmp.items.size() == 1)
                        parsed.firstLengthAttribute = attribute.qualifiedName().toString();
                }
            }
            // The same properties as elements; reading an element's text ends it.
            const QString name = reader.name().toString();
            // readElementText consumes the element's end tag, so no end element is seen for it.
            // Decrementing depth undoes the increment made when it opened.
            if (reader.namespaceUri() == cameraNamespace && name == u"MicroVideoOffset") {
                parsed.xmp.microVideoOffset = wholeNumber(reader.readElementText());
                if (!parsed.xmp.microVideoOffset)
                    return std::nullopt;
                --depth;
            } else if (itemDepth > 0 && reader.namespaceUri() == itemNamespace
                && (name == u"Length" || name == u"Padding")) {
                // An item length given as an element is read, but firstLengthAttribute stays
                // empty, so withPrimaryLength refuses such a packet.
                if (!take(name, reader.readElementText(), parsed.xmp.items.last()))
                    return std::nullopt;
                --depth;
            }
        }
        // What follows the packet's root (padding, a trailing processing instruction) is not
        // read.
        if (reader.hasError() && !rootClosed)
            return std::nullopt;
        return parsed;
    }

    // The packet as text; nothing when it is not UTF-8.
    std::optional<QString> packetText(const QByteArray& segment)
    {
        if (!segment.startsWith(xmpHeader))
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(QByteArrayView(segment).sliced(xmpHeader.size()));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
}

std::optional<MotionPhotoXmp> readMotionPhotoXmp(const QByteArray& segment)
{
    const QByteArrayView packet = QByteArrayView(segment).sliced(xmpHeader.size());
    // A cheap byte search for either namespace URI comes before decoding. A segment naming
    // neither, or one without the XMP header, gives an empty MotionPhotoXmp rather than nothing.
    if (!segment.startsWith(xmpHeader)
        || (!packet.contains(cameraNamespace.toLatin1())
            && !packet.contains(containerNamespace.toLatin1())))
        return MotionPhotoXmp {};
    const std::optional<QString> text = packetText(segment);
    if (!text)
        return std::nullopt;
    const std::optional<Parsed> parsed = parse(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->xmp;
}

std::optional<QByteArray> withPrimaryLength(const QByteArray& segment, qint64 length)
{
    std::optional<QString> text = packetText(segment);
    const std::optional<Parsed> parsed = text ? parse(*text) : std::nullopt;
    if (!parsed || parsed->firstLengthAttribute.isEmpty())
        return std::nullopt;
    // A start tag runs from its "<" to its ">", and no "<" stands inside it.
    const qsizetype tagEnd = parsed->firstItemTagEnd;
    // tagEnd must lie inside the text and sit just past a '>'. Otherwise the recorded offset does
    // not mark the tag's end.
    if (tagEnd <= 0 || tagEnd > text->size() || text->at(tagEnd - 1) != u'>')
        return std::nullopt;
    // The nearest '<' before that '>' starts the tag, since no '<' stands inside a start tag.
    const qsizetype tagStart = text->lastIndexOf(u'<', tagEnd - 1);
    if (tagStart < 0)
        return std::nullopt;
    QString tag = text->sliced(tagStart, tagEnd - tagStart);
    // Matches whitespace, the attribute name, '=', then a value in matching quotes via the
    // backreference. For example, with length 456, ` Item:Length="123"` becomes `
    // Item:Length="456"`. A value containing either quote character does not match.
    const QRegularExpression attribute(
        QStringLiteral("(\\s%1\\s*=\\s*)([\"'])[^\"']*\\2")
            .arg(QRegularExpression::escape(parsed->firstLengthAttribute)));
    // Exactly one match is required; none, or a repeated attribute, leaves the segment unchanged
    // by returning nothing.
    if (tag.count(attribute) != 1)
        return std::nullopt;
    tag.replace(attribute, QStringLiteral("\\1\\2%1\\2").arg(length));
    text->replace(tagStart, tagEnd - tagStart, tag);
    return xmpHeader.toByteArray() + text->toUtf8();
}

} // namespace jpeg

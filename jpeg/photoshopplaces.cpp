#include "jpeg/photoshopplaces.h"

#include "jpeg/xmpplaces.h"

#include <QCryptographicHash>
#include <QList>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace jpeg {

namespace {
    constexpr QByteArrayView photoshopHeader("Photoshop 3.0\0", 14);
    constexpr int iptcResource = 0x0404, xmpResource = 0x0424, digestResource = 0x0425;

    bool isPlaceDataset(int record, int dataset)
    {
        if (record != 2)
            return false;
        switch (dataset) {
        case 26: // content location code
        case 27: // content location name
        case 90: // city
        case 92: // sub-location
        case 95: // province or state
        case 100: // country code
        case 101: // country name
            return true;
        default:
            return false;
        }
    }

    bool allZero(QByteArrayView bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
    }

    quint32 be32(QByteArrayView bytes, qsizetype at)
    {
        return qFromBigEndian<quint32>(bytes.data() + at);
    }

    // The IPTC record without the datasets that name a place; nothing when it cannot be walked.
    std::optional<QByteArray> iimWithoutPlaces(QByteArrayView iim)
    {
        QByteArray kept;
        qsizetype at = 0;
        while (at < iim.size()) {
            if (iim[at] != '\x1C') {
                if (!allZero(iim.sliced(at))) // writers pad the record with zeros
                    return std::nullopt;
                kept += iim.sliced(at);
                break;
            }
            if (iim.size() - at < 5)
                return std::nullopt;
            const int record = uchar(iim[at + 1]), dataset = uchar(iim[at + 2]);
            qint64 length = qFromBigEndian<quint16>(iim.data() + at + 3);
            qsizetype header = 5;
            if (length & 0x8000) { // an extended dataset: the length's own size comes first
                const qsizetype count = length & 0x7FFF;
                if (count > 4 || iim.size() - at - header < count)
                    return std::nullopt;
                length = 0;
                for (qsizetype i = 0; i < count; ++i)
                    length = length << 8 | uchar(iim[at + header + i]);
                header += count;
            }
            if (length > iim.size() - at - header)
                return std::nullopt;
            if (!isPlaceDataset(record, dataset))
                kept += iim.sliced(at, header + length);
            at += header + length;
        }
        return kept;
    }

    // One image resource: its signature, id and name as they were, and its data.
    struct Resource {
        QByteArray head; // signature, id and name (a Pascal string padded to an even length)
        int id = 0;
        QByteArray data;
    };

    // The resources of a block; nothing when they cannot be walked to its end. Zeros after
    // the last one are its tail.
    std::optional<QList<Resource>> resourcesOf(QByteArrayView block, QByteArrayView& tail)
    {
        QList<Resource> resources;
        qsizetype at = 0;
        while (at < block.size()) {
            if (block.size() - at < 12) {
                if (!allZero(block.sliced(at)))
                    return std::nullopt;
                tail = block.sliced(at);
                break;
            }
            Resource resource;
            resource.id = qFromBigEndian<quint16>(block.data() + at + 4);
            const qsizetype nameSize = (1 + uchar(block[at + 6]) + 1) & ~qsizetype(1);
            const qsizetype sizeAt = at + 6 + nameSize;
            if (block.size() - sizeAt < 4)
                return std::nullopt;
            const qint64 size = be32(block, sizeAt);
            if (size > block.size() - sizeAt - 4)
                return std::nullopt;
            resource.head = block.sliced(at, 6 + nameSize).toByteArray();
            resource.data = block.sliced(sizeAt + 4, size).toByteArray();
            resources.append(std::move(resource));
            // The data is padded to an even length; the last resource's pad may be missing.
            at = std::min<qsizetype>(sizeAt + 4 + size + (size & 1), block.size());
        }
        return resources;
    }

    QByteArray md5(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    }
}

bool removePhotoshopPlaces(QByteArray& segment)
{
    if (!segment.startsWith(photoshopHeader))
        return true;
    QByteArrayView tail;
    std::optional<QList<Resource>> resources
        = resourcesOf(QByteArrayView(segment).sliced(photoshopHeader.size()), tail);
    if (!resources)
        return false;
    bool changed = false;
    std::optional<QByteArray> oldIptc, newIptc;
    for (Resource& resource : *resources) {
        if (resource.id == iptcResource && !oldIptc) {
            std::optional<QByteArray> kept = iimWithoutPlaces(resource.data);
            if (!kept)
                return false;
            oldIptc = resource.data;
            newIptc = *kept;
            changed = changed || *kept != resource.data;
            resource.data = std::move(*kept);
        }
        if (resource.id == xmpResource) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString packet = decoder(resource.data);
            if (!hasPlaces(packet))
                continue;
            if (decoder.hasError())
                return false;
            resource.data = withoutPlaces(packet).toUtf8();
            changed = true;
        }
    }
    if (!changed)
        return true;
    QByteArray block = photoshopHeader.toByteArray();
    for (Resource& resource : *resources) {
        if (resource.id == digestResource && oldIptc && resource.data == md5(*oldIptc))
            resource.data = md5(*newIptc);
        block += resource.head;
        char size[4];
        qToBigEndian(static_cast<quint32>(resource.data.size()), size);
        block += QByteArrayView(size, 4);
        block += resource.data;
        if (resource.data.size() & 1)
            block += '\0';
    }
    segment = block + tail.toByteArray();
    return true;
}

} // namespace jpeg

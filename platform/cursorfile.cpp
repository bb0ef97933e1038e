#include "platform/cursorfile.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

std::optional<QCursor> loadCursorFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(1 << 20);
    // ICONDIR (6 bytes) then ICONDIRENTRY (16 bytes); type 2 is a cursor, whose entry keeps
    // the hotspot where an icon keeps planes and bit count.
    if (data.size() < 22)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    if (qFromLittleEndian<quint16>(bytes) != 0 || qFromLittleEndian<quint16>(bytes + 2) != 2
        || qFromLittleEndian<quint16>(bytes + 4) == 0)
        return std::nullopt;
    const int hotX = qFromLittleEndian<quint16>(bytes + 6 + 4);
    const int hotY = qFromLittleEndian<quint16>(bytes + 6 + 6);
    QImage image;
    if (!image.loadFromData(data, "CUR") && !image.loadFromData(data, "ICO"))
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

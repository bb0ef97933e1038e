#include "jpeg/xmpplaces.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace jpeg {

namespace {
    // A property as an attribute, as an empty element, and as an element with content; names
    // is an alternation of qualified names.
    QString propertyPattern(const QString& names, const QString& after)
    {
        return QStringLiteral(R"(\s(?:%1)\s*=\s*(?:"[^"]*"|'[^']*'))"
                              R"(|<(%1)%2[^>]*?/>)"
                              R"(|<(%1)%2[^>]*>.*?</\2\s*>)")
            .arg(names, after);
    }

    // Besides exif:GPS*, drone makers write their own Gps* properties, under prefixes of their
    // own.
    const QRegularExpression& gpsProperty()
    {
        static const QRegularExpression pattern(propertyPattern(R"([\w.-]+:GPS\w*)", R"(\b)"),
            QRegularExpression::CaseInsensitiveOption
                | QRegularExpression::DotMatchesEverythingOption);
        return pattern;
    }

    struct PlaceNames {
        const char* space;
        QStringList names;
    };

    const QList<PlaceNames>& placeNames()
    {
        static const QList<PlaceNames> names {
            { "http://ns.adobe.com/photoshop/1.0/", { "City", "State", "Country" } },
            { "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", { "Location", "CountryCode" } },
            { "http://iptc.org/std/Iptc4xmpExt/2008-02-29/",
                { "LocationCreated", "LocationShown" } },
        };
        return names;
    }

    // The place names under the prefixes the packet binds to their namespaces; nothing when it
    // binds none.
    std::optional<QRegularExpression> namedPlaces(const QString& packet)
    {
        QStringList qualified;
        for (const PlaceNames& place : placeNames()) {
            const QRegularExpression binding(
                QStringLiteral(R"(xmlns:([\w.-]+)\s*=\s*["']%1["'])")
                    .arg(QRegularExpression::escape(QLatin1StringView(place.space))));
            for (const QRegularExpressionMatch& match : binding.globalMatch(packet)) {
                for (const QString& name : place.names)
                    qualified << QRegularExpression::escape(match.captured(1) + u':' + name);
            }
        }
        if (qualified.isEmpty())
            return std::nullopt;
        qualified.removeDuplicates();
        // The name ends where the tag's attributes or its end begin.
        return QRegularExpression(propertyPattern(qualified.join(u'|'), R"((?=[\s/>]))"),
            QRegularExpression::DotMatchesEverythingOption);
    }
}

bool hasPlaces(const QString& packet)
{
    if (packet.contains(gpsProperty()))
        return true;
    const std::optional<QRegularExpression> named = namedPlaces(packet);
    return named && packet.contains(*named);
}

QString withoutPlaces(QString packet)
{
    packet.remove(gpsProperty());
    if (const std::optional<QRegularExpression> named = namedPlaces(packet))
        packet.remove(*named);
    return packet;
}

} // namespace jpeg

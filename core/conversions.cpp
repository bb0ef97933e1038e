/*
 * Turns stored texts into integers, single-precision numbers and booleans. Every number goes
 * through one parser that tries the user's locale and then the C locale, and throws a type
 * mismatch for text neither accepts, or for infinity and NaN.
 */
#include "core/conversions.h"

#include "core/failure.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace conversions {
namespace {
    double toNumber(const QString& text)
    {
        const QString trimmed = text.trimmed();
        bool ok = false;
        double value = QLocale::system().toDouble(trimmed, &ok);
        if (!ok)
            value = QLocale::c().toDouble(trimmed, &ok);
        if (!ok || !std::isfinite(value))
            throw Failure::typeMismatch();
        return value;
    }
}

long long roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode; under the default, 2.5 gives 2 and 3.5 gives 4.
    return static_cast<long long>(std::nearbyint(value)); // default rounding mode: to even
}

int toInteger(const QString& text)
{
    const double value = toNumber(text);
    // The lower bound lets values down to half below the minimum through, which round back onto
    // it; anything outside throws error 6.
    if (value < std::numeric_limits<int>::min() - 0.5 || value > std::numeric_limits<int>::max())
        throw Failure(6, QStringLiteral("Overflow"));
    return static_cast<int>(roundHalfEven(value));
}

float toSingle(const QString& text)
{
    const double value = toNumber(text);
    // A magnitude above the largest float throws error 6 instead of becoming infinity.
    if (std::fabs(value) > std::numeric_limits<float>::max())
        throw Failure(6, QStringLiteral("Overflow"));
    return static_cast<float>(value);
}

bool toBoolean(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other text must parse as a number: "0" gives false, "-1" true, and "yes" throws a type
    // mismatch.
    return toNumber(trimmed) != 0.0;
}

QString fromBoolean(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
}

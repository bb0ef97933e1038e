/*
 * Collapses doubled separators of a path in the given style, treating a leading run of separators
 * apart as a fixed prefix before the pairs of the rest are collapsed.
 */
#include "files/collapsebackslashes.h"

namespace {
// One pass, never re-examining what it has just produced: "\\\" becomes "\\".
QString collapsePairs(const QString& text, QChar separator)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text.at(i));
        if (text.at(i) == separator && i + 1 < text.size() && text.at(i + 1) == separator)
            ++i;
    }
    return result;
}
}

QString CollapseBackslashes(const QString& path, PathStyle style)
{
    const QChar separator = separatorOf(style);
    if (!path.startsWith(separator))
        return collapsePairs(path, separator);

    qsizetype rest = 1;
    while (rest < path.size() && path.at(rest) == separator)
        ++rest;
    // The whole leading run is replaced, whatever its length: on POSIX "////a//b" gives rest 4,
    // then "/" + "a/b".
    const QString prefix = style == PathStyle::Windows ? QString(2, separator) : QString(separator);
    return prefix + collapsePairs(path.mid(rest), separator);
}

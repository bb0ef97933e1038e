/*
 * Formats a message as one line on standard error and picks the answer from its style.
 */
#include "platform/consolemessages.h"

#include <cstdio>

MessageAnswer ConsoleMessages::show(MessageStyle style, const QString& text, const QString& title)
{
    // simplified() turns line breaks and runs of spaces into single spaces, which keeps the
    // message on one line.
    QString line = QtMessages::displayText(text).simplified();
    if (!title.isEmpty())
        line = title + QStringLiteral(": ") + line;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return style == MessageStyle::Question ? MessageAnswer::No : MessageAnswer::Ok;
}

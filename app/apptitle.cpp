/*
 * Drops the last word once, then keeps dropping words while the title is longer than 40
 * characters; "A B C" gives "A B".
 */
#include "app/apptitle.h"

QString applicationTitleFor(const QString& productName)
{
    QString title = productName;
    if (!title.contains(QLatin1Char(' ')))
        return title;
    do {
        const qsizetype lastSpace = title.lastIndexOf(QLatin1Char(' '));
        if (lastSpace < 0)
            break;
        title.truncate(lastSpace);
    } while (title.size() > 40);
    return title;
}

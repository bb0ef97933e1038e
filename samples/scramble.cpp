/*
 * Scrambles text reversibly: the key's codes, with the key repeating, are added to or subtracted
 * from the text's codes.
 */
#include "samples/scramble.h"

namespace {
QString shift(const QString& text, const QString& key, int direction)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int a = text.at(i).unicode();
        const int b = key.at(i % key.size()).unicode();
        int e = a + direction * b;
        // Wrapping by 255 rather than 256 keeps 0 out of the results. For example, 200 plus a key
        // code of 100 gives 300, stored as 45; unscrambling gives 45 - 100 = -55, and adding 255
        // returns 200.
        if (e > 255)
            e -= 255;
        if (e < 1)
            e += 255;
        result.append(QChar(e));
    }
    return result;
}
}

QString ScrambleText(const QString& text, const QString& key)
{
    return shift(text, key, +1);
}

QString UnscrambleText(const QString& text, const QString& key)
{
    return shift(text, key, -1);
}

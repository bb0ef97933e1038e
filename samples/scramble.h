#pragma once

#include <QString>

// The key that scrambles the stored list of sample files. Part of that value's stored format,
// not a secret.
inline const QString sampleScrambleKey = QStringLiteral("pinewick");

// Adds the key's codes to the text's codes (1 to 255, wrapping past 255). Texts are Latin-1:
// one character per byte of the path in the file-system encoding.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

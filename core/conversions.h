#pragma once

#include <QString>

// How the program turns a stored text into the value it needs. Each throws
// Failure::typeMismatch() for a text that does not convert.
namespace conversions {
// The text as a number, taken to the nearest whole number with halves going to the even one.
int toInteger(const QString& text);
// The text as a single-precision number in the user's locale.
float toSingle(const QString& text);
// "True"/"False" in any letter case; a number is false for zero and true otherwise.
bool toBoolean(const QString& text);
// Booleans are stored as "True" or "False".
QString fromBoolean(bool value);
// Nearest whole number, halves to the even neighbour.
long long roundHalfEven(double value);
}

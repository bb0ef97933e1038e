#pragma once

#include <QString>

// The title of every message and input box that names none: the product name without its last
// word, shortened word by word while longer than 40 characters; a name without a space is whole.
QString applicationTitleFor(const QString& productName);

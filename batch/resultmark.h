#pragma once

#include "batch/batchoptions.h"

#include <QString>

// What a result in -o DIR was made with, kept beside it in its extended attribute
// user.velmora.options, so that --skip-existing leaves only a result made as this run would
// make it. An attribute, not bytes in the result: the result stays the codec's output, and the
// check reads no picture.
QString resultOptions(const BatchOptions& options); // "quality=75 strip=gps", ...

// Marks the result at path (its link is never followed); a file system that keeps no
// attributes leaves it unmarked.
void markResult(const QString& path, const QString& options);

enum class ResultMark {
    Same, // made with these options
    Other, // made with others, or by a version that did not mark its results
    Unknown, // the file system keeps no attributes: only the result's time can tell
};
ResultMark resultMark(const QString& path, const QString& options);

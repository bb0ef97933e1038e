#pragma once

#include "files/destination.h"
#include "jpeg/codec.h"

#include <QByteArray>
#include <QString>

class MemoryBudget;

// What one file of a run comes to before anything is written where the user sees it.
struct FileResult {
    enum class Kind {
        NotAPicture, // not a picture (or not readable as one)
        Encoded, // the optimising encoder's result, metadata kept
        EncodedWithoutMetadata, // the optimising encoder failed: the baseline encoder's result
        EncodeFailed, // neither encoder gave a result
        OutOfMemory, // more than the run's memory budget alone, or the system refused memory
        // A JPEG followed by more (a motion photo's video, further pictures) that a result
        // could not keep: no result
        MoreThanOnePicture,
    };
    Kind kind = Kind::NotAPicture;
    bool jpeg = false; // the source's content is a JPEG's
    QByteArray bytes;
    // The source's own bytes, held (shared, not copied) when the result is a JPEG's and not
    // smaller: a run that keeps the source then writes these, and never reads it again.
    QByteArray source;
    QString message; // the codec's reason (or why the file could not be read), when not Encoded
    qint64 sourceBytes = 0;
    int width = 0, height = 0; // the result's
    int quality = 0; // the quality the result was written at; 0 when re-packed
    bool resized = false; // made smaller than the source's size
    qint64 milliseconds = 0; // spent reading and reducing it
    double lookDistance = 0; // with a look asked for: how far the result looks from its source
    EntrySnapshot readFrom; // the file read and its folder: only that file may be replaced
};

// The heavy part of one file, on the worker that owns codec: read the source once and reduce it
// in memory. Nothing is written anywhere; the options go to the codec as they are. With a budget,
// the picture's share of memory is taken from it (waiting while other workers hold too much) before
// it is decoded, and given back after.
FileResult reduceFile(jpeg::Codec& codec, const QString& source, const jpeg::Options& options,
    MemoryBudget* budget = nullptr);

#pragma once

#include <QByteArray>
#include <QString>

// What one file of a run comes to before anything is written where the user sees it.
struct FileResult {
    enum class Kind {
        Invalid, // not a picture: the run shows the invalid-picture message
        Converted, // the converter's result
        FirstEncoder, // the converter left nothing: the first encoder's result
        EncodeFailed, // neither encoder gave a result
    };
    Kind kind = Kind::Invalid;
    QByteArray bytes;
    QString failure; // with EncodeFailed: the first encoder's failure text
};

// The heavy part of one file, safe to run on a worker thread: load the picture, copy it to
// temp.nef in workFolder, let the converter write temp.jpg, and fall back to the first encoder.
// The source is decoded once. Nothing outside workFolder is written.
FileResult reduceFile(const QString& source, int quality, const QString& workFolder);

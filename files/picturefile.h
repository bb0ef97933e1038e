#pragma once

#include "files/destination.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a whole regular file into memory. A FIFO, device, socket or folder, or a file larger
// than maxBytes, gives nothing: the read never blocks and never sizes a buffer by the file's
// claims beyond maxBytes. With readFrom, also says which file was read and from which folder (the
// path's links followed), as of the moment it was opened, so that a write can make sure it
// replaces that very file. With why, says what kept a read from giving anything (the system's
// word for the error, "not a regular file", "larger than ... bytes").
std::optional<QByteArray> readPictureFile(const QString& path, qint64 maxBytes,
    EntrySnapshot* readFrom = nullptr, QString* why = nullptr);

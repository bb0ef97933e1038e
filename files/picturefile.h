#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a whole regular file into memory. A FIFO, device, socket or folder, or a file larger
// than maxBytes, gives nothing: the read never blocks and never sizes a buffer by the file's
// claims beyond maxBytes.
std::optional<QByteArray> readPictureFile(const QString& path, qint64 maxBytes);

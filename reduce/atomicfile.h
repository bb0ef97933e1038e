#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with bytes so that a crash, a full disk or a failed write never
// leaves a half-written file or loses the old one: the bytes go to a temporary file in the same
// folder, are flushed to the disk and then renamed over path. A replaced file keeps its
// permissions. Returns an empty text on success, else the operating system's reason.
QString replaceFileAtomically(const QString& path, const QByteArray& bytes);

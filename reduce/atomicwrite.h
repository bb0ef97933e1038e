#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a temporary file beside path, flushes it and renames it over path, so path
// holds either its old content or all of the new one. A replaced file keeps its permissions.
// False when anything failed; nothing is left behind then.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

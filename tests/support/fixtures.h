#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Small helpers for tests that need files on disk.
namespace fixtures {
// Writes bytes to path, creating folders; fails the test process on error. Paths reach the
// system as their own bytes (pathToBytes), so a name need not be UTF-8.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The project's source folder (for committed resources).
QString sourceDir();
// A user id that no process has, so that a limit on its processes or threads counts only the
// child's.
uid_t unusedUserId();
}

#pragma once

#include <QByteArray>

// Writes all the bytes to the descriptor, going on after a short write or a signal. False on an
// error or when nothing more can be written (a full disk).
bool writeAll(int fd, const QByteArray& bytes);

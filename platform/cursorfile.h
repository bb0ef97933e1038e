#pragma once

#include <QCursor>
#include <QString>
#include <optional>

// Reads a Windows cursor file (.cur): the first image and its hotspot. Nothing for a missing
// or malformed file.
std::optional<QCursor> loadCursorFile(const QString& path);

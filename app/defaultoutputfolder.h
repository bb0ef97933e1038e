#pragma once

#include <QString>

// The user's desktop folder followed by a separator. Throws an invalid-argument failure when
// the desktop has no path.
QString DefaultOutputFolder();
// The same rule for a given desktop path, so the failure can be tested.
QString defaultOutputFolderFrom(const QString& desktopPath);

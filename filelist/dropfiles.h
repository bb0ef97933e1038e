#pragma once

#include <QStringList>

class FileListModel;
class Messages;

// Lists dropped items in the order dropped: a folder with every file of its tree (any
// extension), anything else as the path itself, unchanged and untested.
void AddDroppedPaths(const QStringList& paths, FileListModel& list, Messages& messages);

#pragma once

#include <QString>

class FileListModel;
class Messages;

// Appends to the list every file of the folder's whole tree whose name matches the pattern,
// level by level: the folder's own files first, then those of its subfolders, and so on. Names
// beginning with "~" and plain hidden files are left out. Each folder's files are appended
// together and the window's events run between folders.
void AddFolderFiles(
    const QString& folder, const QString& pattern, FileListModel& list, Messages& messages);

#pragma once

#include <QString>

class FileListModel;
class Messages;

// Appends to the list every file of the folder's whole tree whose name matches the pattern,
// level by level: the folder's own files first, then those of its subfolders, and so on. Names
// beginning with "~" and plain hidden files are left out. The window's events run between
// folders, and what was found so far is appended every tenth of a second.
void AddFolderFiles(
    const QString& folder, const QString& pattern, FileListModel& list, Messages& messages);

#pragma once

#include <QString>
#include <QStringList>

class FileListModel;
class Messages;

// Where a run's results go, so that a scan of a folder that holds them lists none of them.
struct ResultsFolder {
    QString folder; // empty: the results replace their originals
    QString nameEnding; // of every result's name, "_Reduced.jpg"; empty: names are not looked at
    bool mirrored = false; // a file's result goes into the same subfolder of the results folder
};

// The links a scan found and did not follow (see filesystem::Entry), each as folder + name.
struct LinksNotFollowed {
    QStringList files; // those whose names match the pattern
    QStringList folders;
    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
};

// Appends to the list every file of the folder's whole tree whose name matches the pattern,
// level by level: the folder's own files first, then those of its subfolders, and so on. Names
// beginning with "~" and plain hidden files are left out. The window's events run between
// folders, and what was found so far is appended every tenth of a second.
//
// The results folder (the same real folder, whatever the path) is never entered; when it is
// the scanned folder itself, its files whose names end as results' names do are left out (and
// those of its subfolders, where results are mirrored). So a second run over the same folder
// does not reduce the first run's results again.
LinksNotFollowed AddFolderFiles(const QString& folder, const QString& pattern, FileListModel& list,
    Messages& messages, const ResultsFolder& results = {});

#pragma once

#include "filelist/folderscan.h"

#include <QStringList>

class FileListModel;
class Messages;

// Lists dropped items in the order dropped: a folder with every file of its tree (any
// extension; the results folder and the links not followed left out as the folder scan leaves
// them out), anything else as the path itself, unchanged and untested.
LinksNotFollowed AddDroppedPaths(const QStringList& paths, FileListModel& list, Messages& messages,
    const ResultsFolder& results = {});

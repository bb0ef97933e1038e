#pragma once

#include <QString>

class FolderPicker;
class QWidget;

// Asks for a folder in the platform's folder picker, starting at initialFolder. Returns the
// chosen folder without a trailing separator (the root keeps its own), or the empty text when
// the user cancels.
QString BrowseForFolder(
    FolderPicker& picker, QWidget* owner, const QString& title, const QString& initialFolder);

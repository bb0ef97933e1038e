#pragma once

#include <QString>

class QWidget;

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Lets the user choose a folder, starting at initialFolder when it exists. Returns the folder
    // without a trailing separator (a root keeps its separator), or the empty text on cancel.
    virtual QString browseForFolder(
        QWidget* owner, const QString& title, const QString& initialFolder)
        = 0;
};

class QtFolderPicker final : public FolderPicker {
public:
    QString browseForFolder(
        QWidget* owner, const QString& title, const QString& initialFolder) override;
};

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the multi-select file-open dialog hands back.
struct OpenFilesResult {
    QStringList paths; // full paths in the dialog's order; empty when cancelled
    bool tooManyFiles = false; // the platform dialog could not return the whole selection
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // filter uses the "display|patterns|" form, e.g. "JPG Files (*.jpg)|*.jpg|".
    virtual OpenFilesResult openFiles(QWidget* owner, const QString& title, const QString& filter)
        = 0;
};

class QtFileDialog final : public FileDialog {
public:
    OpenFilesResult openFiles(QWidget* owner, const QString& title, const QString& filter) override;
    // "A (*.a)|*.a;*.b|" -> "A (*.a *.b)" as Qt's dialogs spell a name filter.
    static QString qtNameFilter(const QString& filter);
};

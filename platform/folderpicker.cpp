/*
 * Opens Qt's folder dialog and returns the chosen path cleaned of redundant separators and in
 * native separators.
 */
#include "platform/folderpicker.h"

#include <QDir>
#include <QFileDialog>

QString QtFolderPicker::browseForFolder(
    QWidget* owner, const QString& title, const QString& initialFolder)
{
    // A start folder that does not exist is replaced by the empty text, which leaves the start to
    // Qt.
    const QString start = QDir(initialFolder).exists() ? initialFolder : QString();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start);
    if (chosen.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

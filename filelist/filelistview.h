#pragma once

#include "filelist/dragreorder.h"

#include <QStringList>
#include <QTreeView>
#include <functional>

// ListView1: the file list shown as a one-column report list. It takes file lists dropped from
// the file manager, reports double-clicks and the Delete key, and lets the user carry an entry
// to another place with the mouse.
class FileListView final : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // The pointer image shown while an entry is carried; read from disk at every item click.
    void setDragImageFile(const QString& path) { m_dragImageFile = path; }
    // Where the pointer stands on the screen, vertically; tests hand in their own.
    void setScreenYSource(std::function<int()> source) { m_screenY = std::move(source); }

    // The entry selected now, -1 for none.
    int selectedRow() const;
    const CarryState& carryState() const { return m_carry; }

    // True when the dragged data holds at least one local file or folder.
    static bool offersFiles(const QMimeData* data);
    // The local files and folders of dropped data, in the order the source gives them.
    static QStringList droppedPaths(const QMimeData* data);

signals:
    void doubleClickedAnywhere();
    void deletePressed();
    void pointerMoved();
    void pathsDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void itemClick();

    CarryState m_carry;
    QString m_dragImageFile;
    std::function<int()> m_screenY;
};

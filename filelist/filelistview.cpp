/*
 * Shows the FileListModel as a one-column list and turns input into signals or carry steps. A
 * press on an entry stores it in m_carry and sets the carry pointer image. While the button is
 * held, each move passes the hovered row and pointer height to carryStep, which returns the row to
 * select and the row to scroll to. Release ends the carry. Drops are reduced to local paths and
 * emitted.
 */
#include "filelist/filelistview.h"

#include "filelist/filelistmodel.h"
#include "platform/pathbytes.h"

#include <QCursor>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

FileListView::FileListView(QWidget* parent)
    : QTreeView(parent)
    , m_screenY([] { return QCursor::pos().y(); })
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps 100,000 rows fast to lay out and scroll
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // Entries are carried by hand, never as a drag of the list's own; only file lists drop.
    setDragEnabled(false);
    // Scrolling during a carry comes only from carryStep's scrollToRow.
    setAutoScroll(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
}

int FileListView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListView::itemClick()
{
    // Read on every click, so a replaced image file is picked up; a missing or unreadable file
    // leaves the cursor as it was.
    const QPixmap image(m_dragImageFile);
    if (!image.isNull())
        viewport()->setCursor(QCursor(image));
    const int row = selectedRow();
    // A persistent index stays on the entry when rows are inserted or removed before it, and turns
    // invalid if the entry itself is removed.
    m_carry.dragEntry
        = row >= 0 ? QPersistentModelIndex(model()->index(row, 0)) : QPersistentModelIndex();
}

void FileListView::mousePressEvent(QMouseEvent* event)
{
    // The base class selects first, so selectedRow() already names the pressed entry.
    QTreeView::mousePressEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        itemClick();
    m_carry.buttonHeld = true;
}

void FileListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    m_carry.buttonHeld = false;
    // Restores the plain pointer, whatever itemClick set.
    viewport()->setCursor(Qt::ArrowCursor);
}

void FileListView::mouseMoveEvent(QMouseEvent* event)
{
    emit pointerMoved();
    auto* list = qobject_cast<FileListModel*>(model());
    if (!m_carry.buttonHeld || !list) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    // While carrying, the carrying step alone decides what is selected and shown.
    const QModelIndex target = indexAt(event->position().toPoint());
    const CarryOutcome outcome
        = carryStep(*list, m_carry, target.isValid() ? target.row() : -1, m_screenY());
    // A negative field of the outcome leaves the selection or the scroll position as it is.
    if (outcome.selectRow >= 0) {
        selectionModel()->setCurrentIndex(list->index(outcome.selectRow),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (outcome.scrollToRow >= 0)
        scrollTo(list->index(outcome.scrollToRow), QAbstractItemView::EnsureVisible);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    emit doubleClickedAnywhere();
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    // Delete removes with any modifier held; every other key is the list's own.
    if (event->key() == Qt::Key_Delete) {
        // Accepted, so the key does not travel on to the parent widget.
        event->accept();
        emit deletePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool FileListView::offersFiles(const QMimeData* data)
{
    return !droppedPaths(data).isEmpty();
}

QStringList FileListView::droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        // The path's own bytes, from its percent-encoded form: toLocalFile() would turn a byte
        // that is not UTF-8 into U+FFFD, and so the name of another file.
        const QString path = pathFromBytes(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
        paths.append(url.host().isEmpty() ? path : url.toLocalFile());
    }
    return paths;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Checked on every enter and move, so drags that carry no local file, such as plain text, are
    // refused.
    if (offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    // A drop of only non-local URLs is refused, and nothing is emitted.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit pathsDropped(paths);
}

/*
 * Keeps the list's paths in one QStringList and tells attached views of every change through the
 * model's signals, so each mutator wraps its edit in the matching begin/end pair or changed
 * signal.
 */
#include "filelist/filelistmodel.h"

#include "platform/pathbytes.h"

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    // No tool tip of its own: over an entry the list shows its own, the hint about removing.
    if (role == Qt::DisplayRole)
        return readablePath(m_entries.at(index.row()));
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

void FileListModel::setHeaderText(const QString& text)
{
    m_header = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void FileListModel::append(const QString& path)
{
    append(QStringList { path });
}

void FileListModel::append(const QStringList& paths)
{
    // An empty list would give beginInsertRows a last row before its first.
    if (paths.isEmpty())
        return;
    const int first = int(m_entries.size());
    // For example, with 3 entries and 2 paths appended, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + int(paths.size()) - 1);
    m_entries.append(paths);
    endInsertRows();
}

void FileListModel::setText(int row, const QString& path)
{
    // The row must lie in 0..count()-1; nothing here checks it.
    m_entries[row] = path;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, { Qt::DisplayRole });
}

void FileListModel::remove(int row)
{
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void FileListModel::clear()
{
    // With nothing to remove, views are spared a full reset.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

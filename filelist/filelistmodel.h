#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The file list: one column of full paths, duplicates allowed, never sorted. Rows are 0-based
// here; the user-facing positions of the list count from 1.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setHeaderText(const QString& text);
    void append(const QString& path);
    void append(const QStringList& paths);
    int count() const { return int(m_entries.size()); }
    const QString& text(int row) const { return m_entries.at(row); }
    void setText(int row, const QString& path);
    void remove(int row);
    void clear();
    const QStringList& entries() const { return m_entries; }

private:
    QStringList m_entries;
    QString m_header;
};

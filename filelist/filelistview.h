#pragma once

#include <QTreeView>

// ListView1: the file list shown as a one-column report list.
class FileListView final : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);
};

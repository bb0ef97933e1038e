// A second program for the drop test, standing in for a file manager: a small window that
// starts a drag when the mouse is pressed on it, carrying the files and folders named on its
// command line as a file list (text/uri-list), or with --text a plain text. When the drag ends
// it prints what the target did ("copy" or "ignore"). It stays open until its window is
// closed: the target fetches the dropped data from it after the drag has ended.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>

namespace {
class DragSource : public QLabel {
public:
    explicit DragSource(QMimeData* data)
        : QLabel(QStringLiteral("Drag from here"))
        , m_data(data)
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(200, 100);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        drag->setMimeData(m_data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("%s\n", action == Qt::CopyAction ? "copy" : "ignore");
        std::fflush(stdout);
    }

private:
    QMimeData* m_data;
};
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    auto* data = new QMimeData;
    if (arguments.value(0) == QLatin1String("--text")) {
        data->setText(arguments.mid(1).join(QLatin1Char(' ')));
    } else {
        QList<QUrl> urls;
        for (const QString& path : arguments)
            urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        data->setUrls(urls);
    }
    DragSource source(data);
    source.move(0, 0);
    source.show();
    return app.exec();
}

/*
 * Converts the pipe-separated filter into Qt's name-filter form and opens Qt's multi-select dialog
 * with it.
 */
#include "platform/filedialog.h"

#include <QFileDialog>

QString QtFileDialog::qtNameFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts come in display/pattern pairs. The empty part after the final '|' has no partner and
    // is skipped. For example, "A (*.a)|*.a;*.b|" splits into three parts and gives one pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts.at(i + 1).split(QLatin1Char(';')).join(QLatin1Char(' '));
        QString display = parts.at(i);
        // The display's own parenthesised patterns are replaced by the full pattern list, so "A
        // (*.a)" becomes "A (*.a *.b)".
        const qsizetype open = display.indexOf(QLatin1Char('('));
        if (open >= 0)
            display = display.left(open).trimmed();
        entries << QStringLiteral("%1 (%2)").arg(display, patterns);
    }
    return entries.join(QLatin1String(";;"));
}

OpenFilesResult QtFileDialog::openFiles(QWidget* owner, const QString& title, const QString& filter)
{
    // Qt's dialog has no fixed selection buffer, so it never reports "too many files".
    OpenFilesResult result;
    result.paths = QFileDialog::getOpenFileNames(owner, title, QString(), qtNameFilter(filter));
    return result;
}

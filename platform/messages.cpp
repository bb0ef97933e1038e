/*
 * Shows the program's message boxes through QMessageBox. The text first passes through
 * displayText, which makes undecodable path bytes readable and turns every kind of line ending
 * into one line break.
 */
#include "platform/messages.h"

#include "platform/pathbytes.h"

#include <QMessageBox>

QString QtMessages::displayText(const QString& text)
{
    QString shown = readablePath(text); // a file name may hold bytes that are not UTF-8
    // CRLF is replaced before lone CR. In the other order "a\r\nb" would become "a\n\nb", which is
    // two breaks instead of one.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

MessageAnswer QtMessages::show(MessageStyle style, const QString& text, const QString& title)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(title);
    // Plain text, so a file name holding "<" is never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    box.setWindowModality(Qt::ApplicationModal);
    switch (style) {
    case MessageStyle::Error:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Information:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::Question:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    const int pressed = box.exec();
    // Error and Information boxes answer Ok however they are closed. For a Question, any result
    // but Yes counts as No.
    if (style != MessageStyle::Question)
        return MessageAnswer::Ok;
    return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

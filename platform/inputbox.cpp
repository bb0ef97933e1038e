/*
 * Asks for one line through Qt's text dialog, with the prompt shown the way message boxes show
 * text, and gives a null text when the dialog is cancelled.
 */
#include "platform/inputbox.h"

#include "platform/messages.h"

#include <QInputDialog>

QString QtInputBox::ask(const QString& prompt, const QString& title, const QString& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        m_owner, title, QtMessages::displayText(prompt), QLineEdit::Normal, defaultText, &ok);
    return ok ? text : QString();
}

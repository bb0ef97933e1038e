/*
 * Composes the error box text (description, the location with "at line" and the number, then the
 * request to email a screenshot to the support address) and shows it.
 */
#include "core/errortrap.h"

#include "core/addresses.h"
#include "platform/messages.h"

QString ErrorTrap::compose(const QString& description, const QString& location, int line)
{
    return description + QLatin1String("\r\n") + location + QLatin1String("at line ")
        + QString::number(line) + QLatin1String("\r\r")
        + QLatin1String("Please email screenshot of this message to ") + addresses::supportEmail;
}

void ErrorTrap::report(const QString& description)
{
    // The line is the one the trap's last step set.
    m_messages.show(MessageStyle::Error, compose(description, m_location, m_line),
        QStringLiteral("Application Error"));
}

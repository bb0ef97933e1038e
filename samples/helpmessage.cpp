/*
 * Builds the text of the help box: advice to check that the chosen files really are JPEGs, ending
 * with the forensics site address taken from core/addresses.
 */
#include "samples/helpmessage.h"

#include "core/addresses.h"

QString helpMessage()
{
    return QStringLiteral(
               "If you are having problems using this software, please make sure the files "
               "you are trying to reduce are actual JPG files.\r\n\r\n"
               "Sometimes users will have PNG files that are accidently named with a .jpg "
               "extension.\r\n\r\n"
               "Use ")
        + addresses::forensicsSite + QStringLiteral(" for example to check.");
}

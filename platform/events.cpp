/*
 * Runs the pending events of every kind once, then returns.
 */
#include "platform/events.h"

#include <QCoreApplication>

void letEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

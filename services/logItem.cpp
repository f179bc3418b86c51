/*
 * Formats a log entry as one dated log-file line.
 */
#include "services/logItem.h"

#include "platform/DateTimeText.h"

std::string logItem::getLogString() const {
    return shortDateNow() + " " + longTimeNow() + " [" + sender + "]" + " : " + text;
}

/*
 * Formats today's date or the current time in the default locale's short or long form, returned as
 * UTF-8 text.
 */
#include "platform/DateTimeText.h"

#include <QDateTime>
#include <QLocale>

std::string shortDateNow() {
    return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

std::string longTimeNow() {
    return QLocale().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}

std::string shortTimeNow() {
    return QLocale().toString(QTime::currentTime(), QLocale::ShortFormat).toStdString();
}

/*
 * Builds the done labels' QDateTime format from three facts in the locale's long time format: 12-
 * or 24-hour clock, hour padding, and whether the AM/PM marker comes before the hour. The short
 * date format is then appended.
 */
#include "app/DoneTimeFormat.h"

QString BuildDoneTimeFormat(const QLocale& locale)
{
    const QString time = locale.timeFormat(QLocale::LongFormat);
    const qsizetype marker = time.indexOf("ap", 0, Qt::CaseInsensitive);
    const bool twelveHour = marker >= 0;
    const qsizetype hour = time.indexOf(twelveHour ? 'h' : 'H');
    const bool padded = hour >= 0 && time.mid(hour, 2) == QString(2, time[hour]);

    QString hours = twelveHour ? "h" : "H";
    if (padded)
        hours += hours;
    QString format = hours + ":mm:ss";
    if (twelveHour)
        format = (hour >= 0 && marker < hour) ? "AP " + format : format + " AP";
    return format + " @ " + locale.dateFormat(QLocale::ShortFormat);
}

#pragma once

#include <QLocale>
#include <QString>

// The date-time format of the done labels: the locale's long time format as hour
// (padded where the locale pads it), ":mm:ss" and the AM/PM marker where the locale uses a
// 12-hour clock, then " @ ", then the locale's short date format. In QDateTime notation.
QString BuildDoneTimeFormat(const QLocale& locale);

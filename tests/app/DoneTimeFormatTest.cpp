// The done labels' format follows the locale: 24-hour locales give H:mm:ss or HH:mm:ss,
// 12-hour locales put the AM/PM marker where the locale puts it.
#include "app/DoneTimeFormat.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(DoneTimeFormat, FollowsTheLocalesClockAndDate)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(BuildDoneTimeFormat(german), "HH:mm:ss @ " + german.dateFormat(QLocale::ShortFormat));

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(BuildDoneTimeFormat(us), "h:mm:ss AP @ " + us.dateFormat(QLocale::ShortFormat));

    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    const QString koreanTime = korean.timeFormat(QLocale::LongFormat);
    if (koreanTime.indexOf("AP", 0, Qt::CaseInsensitive) < koreanTime.indexOf('h')) {
        EXPECT_TRUE(BuildDoneTimeFormat(korean).startsWith("AP h"));
    }
}

TEST(DoneTimeFormat, FormatsATimeAsTheLabelsShowIt)
{
    const QDateTime moment(QDate(2024, 3, 7), QTime(14, 5, 9));
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(german.toString(moment, BuildDoneTimeFormat(german)), "14:05:09 @ 07.03.24");
}

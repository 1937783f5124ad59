// The trend of a run of any length in a fixed number of columns: nothing is lost when
// columns merge, and each reading stays in the column of its time.
#include "report/TrendColumns.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TrendColumnsTest, ALongRunMergesColumnsAndKeepsEveryReading)
{
    TTrendColumns trend;
    double sum = 0;
    int64_t count = 0;
    // A 15 ms scan for an hour, a slow ramp with one dip at 1800 s.
    for (int64_t i = 0; i * 0.015 < 3600; ++i) {
        const double t = static_cast<double>(i) * 0.015;
        const double v = (t >= 1800 && t < 1800.015) ? 4.2 : 5 + t / 36000;
        trend.Add(t, v);
        sum += v;
        ++count;
    }
    EXPECT_LE(trend.Columns().size(), static_cast<size_t>(TTrendColumns::ColumnCount));
    EXPECT_GE(trend.Columns().size() * trend.ColumnSecs(), 3600.0);
    EXPECT_EQ(trend.ColumnSecs(), 16.0); // 0.125 s doubled until 256 columns hold an hour

    double columnSum = 0;
    int64_t columnCount = 0;
    for (const TTrendColumn& c : trend.Columns()) {
        columnSum += c.Sum;
        columnCount += c.Count;
    }
    EXPECT_EQ(columnCount, count);
    EXPECT_NEAR(columnSum, sum, 1e-6 * sum);

    const TTrendColumn& dip = trend.Columns()[static_cast<size_t>(1800 / trend.ColumnSecs())];
    EXPECT_EQ(dip.Min, 4.2);
    EXPECT_NEAR(dip.Max, 5.05, 0.001);
    EXPECT_EQ(trend.Columns().front().Min, 5.0);
}

TEST(TrendColumnsTest, GapsStayEmptyAndUnusableReadingsAreLeftOut)
{
    TTrendColumns trend;
    trend.Add(0.0, 5);
    trend.Add(1.0, std::nan(""));
    trend.Add(-1.0, 5);
    trend.Add(2.0, 4.9);
    ASSERT_EQ(trend.Columns().size(), 17u); // 2 s at 0.125 s a column
    EXPECT_EQ(trend.Columns()[0].Count, 1);
    EXPECT_EQ(trend.Columns()[8].Count, 0);
    EXPECT_EQ(trend.Columns()[16].Max, 4.9);
}

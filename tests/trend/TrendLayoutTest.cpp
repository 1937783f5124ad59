// Where the trend's parts go: strips that share the plot, the time grid on the diagram's
// ladder with H:MM:SS labels at any span, and the fault under the pointer.
#include "trend/TrendLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(TrendLayoutTest, StripsShareThePlotTopToBottom)
{
    // The plot is the window less the volt axis on the left, the right margin, the top margin and
    // the time axis below; the strips divide that area among them.
    const TTrendLayout l = TrendLayout({800, 500}, 3);
    EXPECT_EQ(l.Plot, QRect(TrendVoltAxisWidth, TrendTopMargin, 800 - TrendVoltAxisWidth - TrendRightMargin,
                            500 - TrendTopMargin - TrendTimeAxisHeight));
    ASSERT_EQ(l.Strips.size(), 3u);
    for (size_t k = 1; k < 3; ++k) {
        // QRect::bottom() is top + height - 1, so the next strip starts one row past it plus the
        // gap; every strip gets the first one's height.
        EXPECT_EQ(l.Strips[k].top(), l.Strips[k - 1].bottom() + 1 + TrendStripGap);
        EXPECT_EQ(l.Strips[k].height(), l.Strips[0].height());
    }
    EXPECT_LE(l.Strips[2].bottom(), l.Plot.bottom());
    EXPECT_FALSE(TrendLayout({10, 10}, 8).Strips.empty()); // a tiny window still has strips
}

TEST(TrendLayoutTest, VoltScaleIsTheTargetWithFourTolerancesEitherWay)
{
    // A target of 12 V with a 0.5 V tolerance gives four tolerances, 2 V, each way, so the scale
    // runs from 10 to 14.
    const TVoltScale s = VoltScale(12, 0.5);
    EXPECT_DOUBLE_EQ(s.Low, 10);
    EXPECT_DOUBLE_EQ(s.High, 14);
    // This strip holds rows 100 to 200: the high end maps to the top row, the low end to the
    // bottom row, and 12 V to the middle, 150.
    const QRect strip(0, 100, 10, 101);
    EXPECT_EQ(VoltToRow(14, s, strip), 100);
    EXPECT_EQ(VoltToRow(10, s, strip), 200);
    EXPECT_EQ(VoltToRow(12, s, strip), 150);
    EXPECT_EQ(VoltToRow(0, s, strip), 200); // pinned to the edge
    EXPECT_GT(VoltScale(5, 0).High, 5);     // no tolerance still gives a span
}

struct TGridCase {
    const char* Name;
    double From, To;
    int32_t Width;
    std::vector<std::string> Labels; // the first few, in order
};

// Labels must sit at least 69 px apart. A day over 1200 px puts hours only 50 px apart, so they go
// every two hours, 100 px apart. Over 10,000 hours a label every 600 hours gives about 77 px.
const TGridCase GridCases[] = {
    {"the last minute: ten-second labels", 40, 100, 1200, {"0:00:50", "0:01:00", "0:01:10"}},
    {"an hour: ten-minute labels", 0, 3600, 1200, {"0:10:00", "0:20:00", "0:30:00"}},
    {"a day: every other hour, to keep labels apart", 0, 86400, 1200, {"2:00:00", "4:00:00", "6:00:00"}},
    {"10,000 hours, beyond the ladder", 0, 3.6e7, 1280, {"600:00:00", "1200:00:00", "1800:00:00"}},
};

TEST(TrendLayoutTest, GridLinesAndLabelsAtAnySpan)
{
    for (const TGridCase& c : GridCases) {
        SCOPED_TRACE(c.Name);
        // Lines with an empty label are unlabelled grid lines; only labelled ones are compared and
        // spaced.
        const std::vector<TTrendGridLine> lines = TrendGridLines(c.From, c.To, c.Width);
        std::vector<std::string> labels;
        std::vector<int32_t> labelled;
        for (const TTrendGridLine& line : lines) {
            EXPECT_GE(line.Column, 0);
            EXPECT_LT(line.Column, c.Width);
            if (!line.Label.empty()) {
                labels.push_back(line.Label);
                labelled.push_back(line.Column);
            }
        }
        ASSERT_GE(labels.size(), c.Labels.size());
        // Only the first few labels are checked, in the order returned.
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + c.Labels.size()), c.Labels);
        // Sorting the columns first means the spacing check does not depend on the order the lines
        // come back in.
        std::sort(labelled.begin(), labelled.end());
        for (size_t i = 1; i < labelled.size(); ++i)
            EXPECT_GE(labelled[i] - labelled[i - 1], 69);
        // A huge span must not produce an unbounded number of lines.
        EXPECT_LT(lines.size(), 2000u);
    }
}

TEST(TrendLayoutTest, TheFaultUnderThePointerIsFoundInItsRelaysStrip)
{
    const TTrendLayout l = TrendLayout({600, 400}, 2);
    // The fault's relay list {1} places it in the second strip, and the Halted mark is never a
    // fault.
    const std::vector<THistoryMark> marks = {
        {THistoryMarkKind::Halted, 10, 0, {}, "Stopped.", false},
        {THistoryMarkKind::Fault, 50, 0, {1}, "PS2, expected 5.00V, got 4.20V.", false},
    };
    const int x = l.Plot.left() + TimeToColumn(50, 0, 100, l.Plot.width());
    const int y = l.Strips[1].center().y();
    // A pointer from x - 2 to x + 3 finds the fault, and x + 4 does not.
    ASSERT_TRUE(FaultAt({x + 3, y}, l, marks, 0, 100));
    EXPECT_EQ(FaultAt({x - 2, y}, l, marks, 0, 100)->Message, "PS2, expected 5.00V, got 4.20V.");
    EXPECT_FALSE(FaultAt({x + 4, y}, l, marks, 0, 100));
    EXPECT_FALSE(FaultAt({x, l.Strips[0].center().y()}, l, marks, 0, 100)); // PS1 was fine
    const int halted = l.Plot.left() + TimeToColumn(10, 0, 100, l.Plot.width());
    EXPECT_FALSE(FaultAt({halted, y}, l, marks, 0, 100));
}

} // namespace

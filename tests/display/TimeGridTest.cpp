// The time grid's ladder: the finest step the span allows, the levels drawn from it up to
// the lime hour lines with their colours and the one labelled level, and the columns a
// level's lines fall into, each once, without a step per line.
#include "display/DiagramLayout.h"
#include "display/TimeGrid.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace {

TEST(TimeGridTest, FinestStepFollowsTheSpan)
{
    const struct {
        int32_t Span, Step;
    } cases[] = {
        {100, 1},     {101, 10},     {1000, 10},      {1001, 60},       {6000, 60},
        {6001, 600},  {60000, 600},  {60001, 3600},   {360000, 3600},   {360001, 36000},
        {1, 1},       {0, 1},        {-5, 1},         {INT32_MAX, 36000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FinestGridStep(c.Span), c.Step) << "span " << c.Span;
}

struct TExpectedLevel {
    int32_t Step;
    TColor Color;
    bool Labelled;
};

TEST(TimeGridTest, LaddersFromTheFinestStepWithLabelsOnTheSecondLevel)
{
    const struct {
        int32_t Span;
        std::vector<TExpectedLevel> Levels;
    } cases[] = {
        {100,
         {{1, 0x4000, false}, {10, 0x6000, true}, {60, 0x8800, false}, {600, 0xC000, false}, {3600, clLime, false}}},
        {1800, {{60, 0x8800, false}, {600, 0xC000, true}, {3600, clLime, false}}},
        {60000, {{600, 0xC000, false}, {3600, clLime, true}}},
        {60001, {{3600, clLime, false}}},
        {360001, {{36000, clLime, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.Span);
        const std::vector<TGridLevel> levels = GridLevels(c.Span);
        ASSERT_EQ(levels.size(), c.Levels.size());
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].Step, c.Levels[i].Step);
            EXPECT_EQ(levels[i].Color, c.Levels[i].Color);
            EXPECT_EQ(levels[i].Labelled, c.Levels[i].Labelled);
        }
    }
}

TEST(TimeGridTest, LineColumnsAreThoseOfEveryMultipleBelowTheSpan)
{
    const struct {
        int32_t Width, Step, Span;
    } cases[] = {
        {785, 60, 1800},           // a line every 26 or 27 columns
        {785, 1, 100},             // several columns per second
        {1000, 10, 100},           // the last multiple lies one step before the span
        {1000, 10, 101},
        {785, 36000, 2000000000},  // tens of thousands of lines in every column
        {785, 3600, 360001},
        {7, 36000, INT32_MAX},
        {50, 600, 500},            // no multiple below the span
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.Step << " span " << c.Span);
        const float p = static_cast<float>(static_cast<double>(c.Width) / c.Span);
        std::set<int32_t> expected;
        for (int64_t t = c.Step; t < c.Span; t += c.Step) {
            const int32_t x = TimeToX(static_cast<double>(t), p);
            if (x < c.Width)
                expected.insert(x);
        }
        const std::vector<int32_t> columns = GridLineColumns(c.Step, c.Span, TColumnTimes(c.Width, p));
        EXPECT_EQ(columns, std::vector<int32_t>(expected.begin(), expected.end()));
    }
}

} // namespace

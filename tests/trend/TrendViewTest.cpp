// The trend's views: the three named views at the present, a view that follows moving one
// whole column at a time, and zoom and pan staying between Start and the present.
#include "trend/TrendView.h"

#include <gtest/gtest.h>

namespace {

struct TNamedCase {
    const char* Name;
    TTrendMode Mode;
    TTrendNow Now;
    double From, To;
};

const TNamedCase NamedCases[] = {
    {"last minute early in a run", TTrendMode::LastMinute, {10, 0, 20}, 0, 60},
    {"last minute later", TTrendMode::LastMinute, {100, 80, 20}, 40, 100},
    {"current cycle", TTrendMode::CurrentCycle, {93.5, 80, 20}, 80, 100},
    {"whole run, a grid step past the present", TTrendMode::WholeRun, {3601, 3600, 20}, 0, 3660},
    {"whole run of a few seconds shows a minute", TTrendMode::WholeRun, {5, 0, 20}, 0, 60},
    {"free asks for the last minute", TTrendMode::Free, {100, 80, 20}, 40, 100},
};

TEST(TrendViewTest, NamedViewsAtThePresent)
{
    for (const TNamedCase& c : NamedCases) {
        SCOPED_TRACE(c.Name);
        const TTrendView view = NamedView(c.Mode, c.Now);
        EXPECT_DOUBLE_EQ(view.From, c.From);
        EXPECT_DOUBLE_EQ(view.To, c.To);
    }
}

// 600 columns over a minute: 0.1 s each. The view moves only when the present enters a
// new column, so scans within one column do not ask for a redraw.
TEST(TrendViewTest, AFollowingViewMovesOneColumnAtATime)
{
    TTrendView view = NamedView(TTrendMode::LastMinute, {100, 0, 20});
    view = ViewAtPresent(view, {100.02, 0, 20}, 600);
    EXPECT_DOUBLE_EQ(view.To, 100.1);
    const TTrendView same = ViewAtPresent(view, {100.095, 0, 20}, 600);
    EXPECT_DOUBLE_EQ(same.From, view.From);
    const TTrendView next = ViewAtPresent(view, {100.11, 0, 20}, 600);
    EXPECT_DOUBLE_EQ(next.To, 100.2);
    EXPECT_DOUBLE_EQ(next.To - next.From, 60);

    // A free view at the present follows it the same way; one in the past stays.
    TTrendView free{TTrendMode::Free, 50, 100, true};
    EXPECT_NEAR(ViewAtPresent(free, {100.3, 0, 20}, 500).To, 100.3, 1e-9);
    free.Follows = false;
    EXPECT_EQ(ViewAtPresent(free, {130, 0, 20}, 500).To, 100);
}

TEST(TrendViewTest, ZoomKeepsThePointUnderThePointerAndStaysWithinTheRun)
{
    const TTrendNow now{1000, 980, 20};
    const TTrendView view{TTrendMode::WholeRun, 0, 1000, true};

    const TTrendView in = ZoomView(view, 250, 0.5, now);
    EXPECT_EQ(in.Mode, TTrendMode::Free);
    EXPECT_DOUBLE_EQ(in.From, 125);
    EXPECT_DOUBLE_EQ(in.To, 625);
    EXPECT_FALSE(in.Follows);

    const TTrendView atPresent = ZoomView(view, 1000, 0.5, now);
    EXPECT_DOUBLE_EQ(atPresent.To, 1000);
    EXPECT_TRUE(atPresent.Follows);

    EXPECT_DOUBLE_EQ(ZoomView(view, 500, 1e-9, now).To - ZoomView(view, 500, 1e-9, now).From, TrendMinSpanSecs);
    const TTrendView out = ZoomView(in, 250, 1000, now);
    EXPECT_DOUBLE_EQ(out.From, 0);
    EXPECT_DOUBLE_EQ(out.To, 1010); // the whole run, a grid step past the present
}

TEST(TrendViewTest, PanStopsAtStartAndAtThePresent)
{
    const TTrendNow now{1000, 980, 20};
    const TTrendView view{TTrendMode::Free, 400, 500, false};
    EXPECT_DOUBLE_EQ(PanView(view, -30, now).From, 370);
    EXPECT_DOUBLE_EQ(PanView(view, -1000, now).From, 0);
    const TTrendView late = PanView(view, 5000, now);
    EXPECT_DOUBLE_EQ(late.To, 1000);
    EXPECT_TRUE(late.Follows);
    EXPECT_FALSE(PanView(view, 10, now).Follows);
}

} // namespace

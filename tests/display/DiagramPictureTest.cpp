// When the diagram must be redrawn, and which pixels the window must then copy: nothing
// for the run's time within a column, the line's two columns when only it moved, all of
// the diagram for any other change.
#include "display/DiagramPicture.h"

#include <gtest/gtest.h>

#include <functional>

TEST(DiagramPicture, ChangedAreaFollowsWhatChanged)
{
    TSchedule s;
    s.ViewSpanSecs = ViewSpanTarget(s); // 1800 s across 785 pixels: 0.436 pixels a second
    const TDiagramLayout l = DiagramLayout(785, 200, s.ViewSpanSecs, s.PSCount);
    const TDiagramPicture at100 = DiagramPicture(l, s, true, 100.0f); // column 44
    const QRegion whole(0, 0, 785, 200);
    const QRegion line44(44, 0, 1, 200);

    TSchedule renamed = s;
    renamed.PS[3].Name = "Fan";
    TSchedule longer = s;
    longer.RepeatCycleSecs = 1000;
    const struct {
        const char* What;
        std::optional<TDiagramPicture> Shown;
        TDiagramPicture Wanted;
        QRegion Changed;
    } cases[] = {
        {"nothing drawn yet", std::nullopt, at100, whole},
        {"time within the column", at100, DiagramPicture(l, s, true, 101.0f), {}},
        {"line to the next column", at100, DiagramPicture(l, s, true, 104.0f), line44 + QRegion(45, 0, 1, 200)},
        {"run starts", DiagramPicture(l, s, false, 100.0f), at100, line44},
        {"run ends", at100, DiagramPicture(l, s, false, 100.0f), line44},
        {"time without a run", DiagramPicture(l, s, false, 100.0f), DiagramPicture(l, s, false, 500.0f), {}},
        {"line beyond the right edge", at100, DiagramPicture(l, s, true, 1850.0f), line44},
        {"a name", at100, DiagramPicture(l, renamed, true, 100.0f), whole},
        {"the cycle", at100, DiagramPicture(l, longer, true, 100.0f), whole},
        {"the size", at100, DiagramPicture(DiagramLayout(900, 200, s.ViewSpanSecs, s.PSCount), s, true, 100.0f),
         QRegion(0, 0, 900, 200)},
        // The same pixels at another density (a font of another size): a screen change.
        {"the density", at100, DiagramPicture(l, s, true, 100.0f, 1.5), whole},
        {"no room", at100, DiagramPicture(DiagramLayout(785, -30, s.ViewSpanSecs, s.PSCount), s, true, 100.0f), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangedDiagramArea(c.Shown, c.Wanted), c.Changed) << c.What;
}

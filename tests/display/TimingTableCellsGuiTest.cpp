// Redrawing only the table's changed cells gives the pixels of a full redraw, whatever
// changed: readings, the run starting or ending, a time, the number of relays.
#include "display/ScanBitmaps.h"
#include "display/TimingTable.h"
#include "schedule/Schedule.h"

#include <QImage>
#include <gtest/gtest.h>

#include <array>

namespace {

struct TTableState {
    TSchedule Schedule;
    bool Running = false;
    std::array<double, 16> Volts{};
};

QImage FullDrawing(const TTableState& t)
{
    TScanBitmap bitmap;
    bitmap.SetSize(321, 145);
    DrawTimingTable(bitmap, t.Schedule, t.Running, t.Volts);
    return bitmap.Image().copy();
}

} // namespace

TEST(TimingTableCells, ChangedCellsGiveAFullRedrawsPixels)
{
    TTableState idle;
    idle.Schedule.PSMax = PSLimit;
    TTableState running = idle;
    running.Running = true;
    running.Volts.fill(5.0);
    TTableState newReading = running;
    newReading.Volts[2] = 11.984; // a wider text over a narrower one
    TTableState fewer = idle;
    fewer.Schedule.PSCount = 2;
    TTableState more = idle;
    more.Schedule.PSCount = 8;
    more.Schedule.PS[7].Off = 1000;

    const TTableState sequence[] = {idle, running, newReading, running, idle, fewer, more, newReading};
    TScanBitmap bitmap;
    bitmap.SetSize(321, 145);
    DrawTimingTable(bitmap, sequence[0].Schedule, sequence[0].Running, sequence[0].Volts);
    TTimingTableTexts shown = TimingTableTexts(sequence[0].Schedule, sequence[0].Running, sequence[0].Volts);
    for (size_t i = 1; i < std::size(sequence); ++i) {
        const TTableState& t = sequence[i];
        const TTimingTableTexts wanted = TimingTableTexts(t.Schedule, t.Running, t.Volts);
        const QRegion redrawn = RedrawTimingTableCells(bitmap, shown, wanted);
        EXPECT_TRUE(bitmap.Image() == FullDrawing(t)) << "step " << i;
        EXPECT_EQ(redrawn.isEmpty(), shown == wanted) << "step " << i;
        shown = wanted;
    }
    // A new reading redraws its own cell and no other.
    const QRegion one = RedrawTimingTableCells(bitmap, TimingTableTexts(running.Schedule, true, running.Volts),
                                               TimingTableTexts(newReading.Schedule, true, newReading.Volts));
    EXPECT_EQ(one, QRegion(4 * TableCellWidth, 3 * TableCellHeight, TableCellWidth, TableCellHeight));
}

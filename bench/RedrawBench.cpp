// A full redraw, as the window makes one when the diagram's picture changes (schedule,
// size, view, the blue line's column) or with --full-redraw on every tick: the diagram's
// background fill, grid, current-time line and eight traces, then the timing table. At the
// start-up size and at 4K, for the default two cycles, for 20,000 and for 10^8 displayed
// cycles: the cost must follow the pixels, not the cycles (10^8 at most twice 2 at 4K).
// Then what a run costs most ticks in between: new readings in the "V" column, ten times
// a second, redrawn cell by cell.
#include "display/DiagramLayout.h"
#include "display/ScanBitmaps.h"
#include "display/TimingDiagram.h"
#include "display/TimingTable.h"
#include "schedule/Schedule.h"

#include "QtBenchMain.h"

#include <QApplication>
#include <QRect>
#include <array>
#include <benchmark/benchmark.h>
#include <climits>

namespace {

TSchedule EightRelays(int32_t cycles)
{
    TSchedule s;
    s.PSMax = PSLimit;
    s.PSCount = PSLimit;
    // The default cycle for two; the shortest cycle eight nested relays allow for more,
    // with the overall time near its 32-bit limit.
    s.RepeatCycleSecs = cycles <= 2 ? 900 : 20;
    s.CountdownTotalSecs = INT32_MAX;
    s.ViewCycles = cycles;
    s.ViewSpanSecs = ViewSpanTarget(s);
    return s;
}

void BM_Redraw(benchmark::State& state)
{
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    const TSchedule s = EightRelays(static_cast<int32_t>(state.range(2)));
    const TDiagramLayout l = DiagramLayout(w, h, s.ViewSpanSecs, s.PSCount);
    TScanBitmap diagram;
    diagram.SetSize(w, h);
    TScanBitmap table;
    table.SetSize(321, 145);
    std::array<double, 16> volts{};
    volts.fill(4.987);
    for (auto _ : state) {
        diagram.SetBrushColor(DiagramBackground(ValidateSchedule(s)));
        diagram.FillRect(QRect(0, 0, w, h));
        DrawDiagram(diagram, l, s, true, 11.5f);
        DrawTimingTable(table, s, true, volts);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Redraw)
    ->ArgNames({"W", "H", "cycles"})
    ->Args({785, 513, 2})
    ->Args({785, 513, 20000})
    ->Args({785, 513, 100000000})
    ->Args({3840, 2160, 2})
    ->Args({3840, 2160, 20000})
    ->Args({3840, 2160, 100000000})
    ->Unit(benchmark::kMicrosecond);

void BM_NewReadings(benchmark::State& state)
{
    const TSchedule s = EightRelays(2);
    TScanBitmap table;
    table.SetSize(321, 145);
    std::array<double, 16> volts{};
    volts.fill(4.987);
    DrawTimingTable(table, s, true, volts);
    TTimingTableTexts shown = TimingTableTexts(s, true, volts);
    for (auto _ : state) {
        for (double& v : volts)
            v = v < 5.0 ? 5.013 : 4.987;
        TTimingTableTexts wanted = TimingTableTexts(s, true, volts);
        benchmark::DoNotOptimize(RedrawTimingTableCells(table, shown, wanted));
        shown = std::move(wanted);
    }
}
BENCHMARK(BM_NewReadings)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

// A full redraw as a run asks for one every 15 ms: the diagram's background fill, grid,
// current-time line and eight traces, then the timing table. At the start-up size and at
// 4K, for the default two cycles, for 20,000 and for 10^8 displayed cycles: the cost must
// follow the pixels, not the cycles.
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

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

// A full redraw, as the window makes one when the diagram's picture changes (schedule,
// size, view, the blue line's column) or with --full-redraw on every tick: the diagram's
// background fill, grid, current-time line and eight traces, then the timing table. At the
// start-up size and at 4K, for the default two cycles, for 20,000 and for 10^8 displayed
// cycles: the cost must follow the pixels, not the cycles (10^8 at most twice 2 at 4K).
// On a screen scaled to 200 % the buffers have four times the pixels of the same window at
// 100 %, so at most four times the cost; the start-up window and a 4K screen at 200 %
// (1920 x 1080 logical) are measured at both scales and the ratios printed at the end.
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
#include <cstdio>
#include <map>
#include <string>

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
    const double ratio = static_cast<double>(state.range(3)) / 100;
    const int32_t w = DevicePixels(static_cast<int32_t>(state.range(0)), ratio);
    const int32_t h = DevicePixels(static_cast<int32_t>(state.range(1)), ratio);
    const TSchedule s = EightRelays(static_cast<int32_t>(state.range(2)));
    const TDiagramLayout l = DiagramLayout(w, h, s.ViewSpanSecs, s.PSCount);
    TScanBitmap diagram;
    diagram.SetDevicePixelRatio(ratio);
    diagram.SetSize(w, h);
    TScanBitmap table;
    table.SetDevicePixelRatio(ratio);
    table.SetSize(DevicePixels(321, ratio), DevicePixels(145, ratio));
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
    ->ArgNames({"W", "H", "cycles", "scale"})
    ->ArgsProduct({{785}, {513}, {2, 20000, 100000000}, {100, 200}})
    ->ArgsProduct({{1920}, {1080}, {2, 20000, 100000000}, {100, 200}})
    ->ArgsProduct({{3840}, {2160}, {2, 20000, 100000000}, {100}})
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

// The console's report, then each redraw at 200 % against the same window at 100 %, and
// 10^8 cycles against two at each scale, in CPU time: the machine may be busy with other
// work, which stretches the wall-clock times of some runs and not others.
class TScaleReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto name = [](const char* size, const char* cycles, int scale) {
            return std::string("BM_Redraw/") + size + "/cycles:" + cycles + "/scale:" + std::to_string(scale);
        };
        for (const char* size : {"W:785/H:513", "W:1920/H:1080"}) {
            for (const char* cycles : {"2", "20000", "100000000"}) {
                const auto at100 = FTimes.find(name(size, cycles, 100));
                const auto at200 = FTimes.find(name(size, cycles, 200));
                if (at100 != FTimes.end() && at200 != FTimes.end())
                    std::printf("%s, %s cycles: 200 %% costs %.2f x 100 %%\n", size, cycles,
                                at200->second / at100->second);
            }
            for (int scale : {100, 200}) {
                const auto two = FTimes.find(name(size, "2", scale));
                const auto many = FTimes.find(name(size, "100000000", scale));
                if (two != FTimes.end() && many != FTimes.end())
                    std::printf("%s at %d %%: 10^8 cycles cost %.2f x 2 cycles\n", size, scale,
                                many->second / two->second);
            }
        }
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    TScaleReporter reporter;
    return RunBenchmarksWithQt(argc, argv, &reporter);
}

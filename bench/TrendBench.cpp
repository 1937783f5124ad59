// Drawing the Volt Trend at 1280 x 800 with eight relays: the whole run of a minute beside
// the whole run of 10,000 hours, and the last minute of that long run. The cost must follow
// the pixels, not the length of the run (at most 2x between a minute and 10,000 hours).
#include "HistoryFill.h"
#include "QtBenchMain.h"

#include "trend/TrendLayout.h"
#include "trend/TrendPainter.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const TReadingsHistory& HistoryOf(int64_t minutes)
{
    static std::map<int64_t, std::unique_ptr<TReadingsHistory>> histories;
    auto& history = histories[minutes];
    if (!history) {
        history = std::make_unique<TReadingsHistory>();
        FillHistory(*history, static_cast<double>(minutes) / 60);
    }
    return *history;
}

void BM_DrawTrend(benchmark::State& state)
{
    const TReadingsHistory& history = HistoryOf(state.range(0));
    const double span = state.range(1) > 0 ? static_cast<double>(state.range(1)) * 60 : history.LatestSecs();
    const double to = history.LatestSecs();
    QImage image(1280, 800, QImage::Format_RGB32);
    const TTrendLayout layout = TrendLayout(image.size(), history.Relays());
    for (auto _ : state) {
        QPainter p(&image);
        DrawTrend(p, layout, history, to - span, to);
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawTrend)
    ->ArgNames({"run_minutes", "view_minutes"})
    ->Args({1, 0})          // the whole run of a minute
    ->Args({600000, 0})     // the whole run of 10,000 hours
    ->Args({600000, 1})     // the last minute of it
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

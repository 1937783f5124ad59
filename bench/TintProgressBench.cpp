// Painting the overall-countdown bar, part filled, at the window's start-up width and at
// the width of a 4K screen; a run repaints it on every tick.
#include "display/TintProgresses.h"

#include "QtBenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

void BM_PaintTintProgress(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    TTintProgress bar;
    bar.resize(width, 24);
    bar.SetColor(clBlack);
    bar.SetPosition(60);
    QImage image(bar.size(), QImage::Format_RGB32);
    QPainter canvas(&image);
    for (auto _ : state) {
        bar.Paint(canvas);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{width} * 24);
}
BENCHMARK(BM_PaintTintProgress)->Arg(785)->Arg(3840);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

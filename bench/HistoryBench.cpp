// The readings history's memory for runs of eight relays from a minute to 10,000 hours
// (bytes held, as the "bytes" counter): it must level off, and stay under 64 MB. And the
// cost of keeping one scan, which the run tick pays every 15 ms.
#include "HistoryFill.h"

#include <benchmark/benchmark.h>

namespace {

void BM_HistoryMemory(benchmark::State& state)
{
    const double hours = static_cast<double>(state.range(0)) / 60;
    size_t bytes = 0;
    for (auto _ : state) {
        TReadingsHistory history;
        FillHistory(history, hours);
        bytes = history.MemoryBytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_HistoryMemory)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(60)
    ->Arg(24 * 60)
    ->Arg(10000 * 60)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_HistoryScan(benchmark::State& state)
{
    TReadingsHistory history;
    FillHistory(history, 1);
    TRunStarted started;
    started.Schedule.PSMax = started.Schedule.PSCount = PSLimit;
    history.RunEvent(started);
    TScan scan;
    scan.Fresh = true;
    scan.RelayWord = 0xF0;
    scan.Volts.fill(4.99);
    for (auto _ : state) {
        scan.RunSecs += 0.015;
        history.RunEvent(scan);
    }
}
BENCHMARK(BM_HistoryScan);

} // namespace

BENCHMARK_MAIN();

// What a logged cycle costs the run tick: building the row, and writing it with the flush
// to the disk that keeps every earlier row safe, against the bare write without it. The
// files go to a temporary folder in the current directory, so run this from a folder on
// the disk the log will use (a tmpfs would make the flush free).
#include "run/TestLog.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

struct TRowFixture {
    TRowFixture()
    {
        Schedule.PSCount = 8;
        Schedule.CustomerStr = "Bob \"Best\", Co.";
        Schedule.RefNumStr = "R-2024-0307";
        for (int i = 0; i < 8; ++i)
            Volts[i] = 4.987 + i;
    }
    TLogRowInput Input() { return {&Schedule, 0x04, &Volts, 1770}; }

    TSchedule Schedule;
    std::array<double, 16> Volts{};
};

// Works in a fresh folder under the current directory for the life of one benchmark.
class TScratchFolder {
public:
    TScratchFolder() : FOld(std::filesystem::current_path())
    {
        std::filesystem::current_path(FDir.path().toStdString());
    }
    ~TScratchFolder() { std::filesystem::current_path(FOld); }
    bool Valid() const { return FDir.isValid(); }

private:
    std::filesystem::path FOld;
    QTemporaryDir FDir{"LogRowBench-XXXXXX"};
};

void BM_LogRowText(benchmark::State& state)
{
    TRowFixture rows;
    const TLogRowInput input = rows.Input();
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRowText("3/7/24", "9:05:07", input));
}
BENCHMARK(BM_LogRowText);

void BM_WriteLogRow(benchmark::State& state)
{
    TScratchFolder folder;
    if (!folder.Valid()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    TRowFixture rows;
    const TLogRowInput input = rows.Input();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2024, 3, 7), QTime(9, 5, 7));
    TTestLog log;
    log.WriteLogRow(input, now, locale); // the file and its header, once
    for (auto _ : state)
        benchmark::DoNotOptimize(log.WriteLogRow(input, now, locale));
}
BENCHMARK(BM_WriteLogRow)->UseRealTime();

void BM_WriteRowWithoutFlush(benchmark::State& state)
{
    TScratchFolder folder;
    if (!folder.Valid()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    TRowFixture rows;
    const std::string row = LogRowText("3/7/24", "9:05:07", rows.Input());
    TDFileStream file("rows.csv", dfCreate | dfReadWrite);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.WriteText(row));
}
BENCHMARK(BM_WriteRowWithoutFlush)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

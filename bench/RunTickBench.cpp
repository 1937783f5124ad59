// One run tick with eight relays in use, against the simulated rig in the same process:
// the scan, the clock step, the relay mask and the volt test. It runs every 15 ms.
#include "app/MainUnit.h"
#include "board/SimulatedRig.h"

#include "QtBenchMain.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

void BM_RunTick(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TManualClock clock(1'000'000'000);
    TSimulatedRig rig(TSimulatedRigConfig{}, clock);
    TFixedLocalClock localClock(QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    {
        TMainForm form(TMainFormServices{rig, clock, localClock, dir.filePath("settings.reg").toStdString()});
        form.RelaysEdit->setText("6");
        form.Schedule.PSMax = 8;
        form.RelaysEdit->setText("8");
        form.Schedule.CountdownTotalSecs = 2'000'000'000; // the run must not end while measured
        while (form.CorrectDragTime->isActive())
            form.CorrectDragTimeTimer();
        form.GoButton->click();
        for (auto _ : state) {
            clock.Advance(15'000'000);
            form.TestTimeTimer();
        }
        if (form.Run.Halted || !form.TestTime->isActive())
            state.SkipWithError("the run did not keep going");
    }
    QDir::setCurrent(oldDir);
}
BENCHMARK(BM_RunTick);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

// A Modbus rig costs the run tick nothing it waits for: the same tick with eight relays
// against the simulated rig in the process and against the same rig served over Modbus
// TCP on 127.0.0.1 (both on the real clock, so scans and switching come at their real
// pace). And how long a relay write takes to be confirmed by the device over loopback:
// from the first call that hands it over to the call that reports success, polled as
// fast as the tick could; the median and the worst of 1,000 writes.
#include "app/MainUnit.h"
#include "board/RigLibrary.h"
#include "board/ModbusRigServer.h"
#include "board/RigFile.h"
#include "board/SimulatedRig.h"

#include "QtBenchMain.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The simulated rig served on a free port of 127.0.0.1 on a thread of its own.
class TServedRig {
public:
    TServedRig() : FRig(TSimulatedRigConfig{}, FClock), FServer(FRig, "127.0.0.1", 0), FStop(eventfd(0, EFD_CLOEXEC))
    {
        FThread = std::thread([this] { FServer.Serve(FStop); });
    }
    ~TServedRig()
    {
        const uint64_t one = 1;
        (void)!write(FStop, &one, sizeof one);
        FThread.join();
        close(FStop);
    }
    TRigDescription Rig() const
    {
        return ParseRigFile("device rig modbus-tcp 127.0.0.1:" + std::to_string(FServer.Port())
                                + "\npoll-ms rig 10\nrelays rig unit 1 coils 0\n"
                                  "adc rig unit 1 input-registers 0 16 signed scale 0.001\n",
                            "bench.rig");
    }

private:
    TSteadyClock FClock;
    TSimulatedRig FRig;
    TModbusRigServer FServer;
    int FStop;
    std::thread FThread;
};

void RunTicks(benchmark::State& state, TFendraLibrary& board)
{
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TSteadyClock clock;
    TFixedLocalClock localClock(QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    {
        TMainForm form(TMainFormServices{board, clock, localClock, dir.filePath("settings.reg").toStdString()});
        form.Schedule.PSMax = 8;
        form.RelaysEdit->setText("8");
        form.RepeatEdit->setText("0:00:02"); // switching every few tenths of a second
        form.Schedule.CountdownTotalSecs = 2'000'000'000;
        while (form.CorrectDragTime->isActive())
            form.CorrectDragTimeTimer();
        form.GoButton->click();
        for (auto _ : state)
            form.TestTimeTimer();
        if (!form.TestTime->isActive())
            state.SkipWithError("the run did not start");
    }
    QDir::setCurrent(oldDir);
}

void BM_RunTick_SimulatedRig(benchmark::State& state)
{
    TSteadyClock clock;
    TSimulatedRig rig(TSimulatedRigConfig{}, clock);
    RunTicks(state, rig);
}
BENCHMARK(BM_RunTick_SimulatedRig);

void BM_RunTick_ModbusRig(benchmark::State& state)
{
    TServedRig served;
    TRigLibrary rig(served.Rig(), nullptr);
    RunTicks(state, rig);
}
BENCHMARK(BM_RunTick_ModbusRig);

void BM_RelayWriteConfirmation(benchmark::State& state)
{
    TServedRig served;
    TRigLibrary rig(served.Rig(), nullptr);
    uint32_t id = 0;
    if (rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("the served rig does not answer");
        return;
    }
    std::vector<double> ms;
    uint16_t mask = 0xFF;
    for (auto _ : state) {
        mask = mask == 0xFF ? 0xFE : 0xFF;
        const auto start = std::chrono::steady_clock::now();
        uint32_t code = 0;
        do {
            uint16_t word = mask;
            code = rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word);
            if (rig.IsPending(code))
                std::this_thread::yield();
        } while (rig.IsPending(code));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (code != 0) {
            state.SkipWithError("a write failed");
            return;
        }
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_RelayWriteConfirmation)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

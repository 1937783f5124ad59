// One run tick with eight relays in use, against the simulated rig in the same process:
// the scan, the clock step, the relay mask and the volt test. It runs every 15 ms.
// With publishing on, the same tick also hands its scan to the station publisher, which
// talks to a real local broker on its own thread.
#include "app/MainUnit.h"
#include "board/SimulatedRig.h"
#include "publish/StationPublisher.h"

#include "LocalPort.h"
#include "QtBenchMain.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

void RunTicks(benchmark::State& state, TRunObserver* observer)
{
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TManualClock clock(1'000'000'000);
    TSimulatedRig rig(TSimulatedRigConfig{}, clock);
    TFixedLocalClock localClock(QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    {
        TMainForm form(TMainFormServices{rig, clock, localClock, dir.filePath("settings.reg").toStdString()});
        if (observer)
            form.RunEvents.Add(observer);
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

void BM_RunTick(benchmark::State& state)
{
    RunTicks(state, nullptr);
}
BENCHMARK(BM_RunTick);

// A Mosquitto broker on 127.0.0.1 at a free port, for as long as the benchmark runs.
class TLocalBroker {
public:
    TLocalBroker()
    {
        Port = FreeLocalPort();
        std::ofstream(FDir.filePath("mosquitto.conf").toStdString())
            << "user " << ::getpwuid(::getuid())->pw_name << "\nlistener " << Port
            << " 127.0.0.1\nallow_anonymous true\n";
        FBroker.start("mosquitto", {"-c", FDir.filePath("mosquitto.conf")});
        FBroker.waitForStarted();
        for (int i = 0; i < 500 && !LocalPortAccepts(Port); ++i)
            QThread::msleep(20);
    }
    ~TLocalBroker()
    {
        FBroker.kill();
        FBroker.waitForFinished();
    }
    uint16_t Port = 0;

private:
    QTemporaryDir FDir;
    QProcess FBroker;
};

void BM_RunTickPublishing(benchmark::State& state)
{
    TLocalBroker broker;
    TStationPublisher publisher({{false, "127.0.0.1", broker.Port}, {}, std::nullopt}, "bench");
    QThread::msleep(200); // connected, so that the publisher's thread is sending while measured
    RunTicks(state, &publisher);
}
BENCHMARK(BM_RunTickPublishing);

} // namespace

int main(int argc, char** argv) { return RunBenchmarksWithQt(argc, argv); }

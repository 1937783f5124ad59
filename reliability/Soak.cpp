// The soak: a run of HOURS hours (1,000 unless told) through the real window's run tick, on
// the manual clock in 15 ms steps as fast as the machine goes, against the simulated rig,
// with the readings history, the report writer and the station publisher attached (the
// publisher with no broker to reach, so its queue stays full and drops its oldest). The
// local clock follows the run, so a new log file begins every day. It prints the log rows
// written against the rows the schedule gives, the run clock's error, the resident memory
// at the start, a tenth of the way and the end, and the time taken; any difference fails.
#include "app/MainUnit.h"
#include "board/SimulatedRig.h"
#include "publish/StationPublisher.h"
#include "report/RunReports.h"
#include "run/LogRow.h"

#include "LocalPort.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int64_t Frequency = 1'000'000'000; // nanoseconds, as the steady clock counts
constexpr int64_t TickNs = 15'000'000;

// The wall clock of a bench whose days pass as fast as the run's.
class TFollowingLocalClock final : public TLocalClock {
public:
    TFollowingLocalClock(const TManualClock& clock, QDateTime start) : FClock(clock), FStart(std::move(start)) {}
    QDateTime Now() const override { return FStart.addMSecs(FClock.Counter() / 1'000'000); }

private:
    const TManualClock& FClock;
    QDateTime FStart;
};

// What the run did, as its observers were told.
struct TRunCounts : TRunObserver {
    void RunEvent(const TRunEvent& event) override
    {
        Rows += std::holds_alternative<TLogRowWritten>(event);
        Switches += std::holds_alternative<TRelaySwitched>(event);
        if (const auto* scan = std::get_if<TScan>(&event))
            Judged += scan->Judging;
    }
    int64_t Rows = 0, Switches = 0, Judged = 0;
};

double ResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double MiB(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// The rows in the log files on the disk, each checked whole: the header first, then rows
// of 22 fields ended by CR LF. Gives -1 and says why for a file that is not so.
int64_t RowsOnDisk(const QDir& folder, int& files)
{
    int64_t rows = 0;
    files = 0;
    for (const QString& name : folder.entryList({"Log *.csv"}, QDir::Files, QDir::Name)) {
        ++files;
        std::ifstream in(folder.filePath(name).toStdString(), std::ios::binary);
        std::string line;
        bool first = true;
        while (std::getline(in, line, '\n')) {
            const bool whole = !line.empty() && line.back() == '\r';
            const bool ok = first ? line + "\n" == LogHeaderLine() : whole && std::count(line.begin(), line.end(), ',') == 21;
            if (!ok || in.eof()) {
                std::printf("soak: %s: a torn or foreign line: %s\n", qPrintable(name), line.c_str());
                return -1;
            }
            rows += first ? 0 : 1;
            first = false;
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t hours = argc > 1 ? std::atoll(argv[1]) : 1000;
    if (hours < 1 || hours > 100'000) {
        std::fprintf(stderr, "usage: %s [HOURS]   (1 to 100000, 1000 unless told)\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    TManualClock clock(Frequency);
    TSimulatedRig rig(TSimulatedRigConfig{}, clock);
    TFollowingLocalClock localClock(clock, QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    // Made before the window, so that they outlive its list of observers, as in the program.
    const uint16_t port = FreeLocalPort(); // nobody listens there: the broker is never reached
    TStationPublisher publisher({{false, "127.0.0.1", port}, {}, std::nullopt}, "soak");
    TRunCounts counter;
    TMainForm form(TMainFormServices{rig, clock, localClock, dir.filePath("settings.reg").toStdString()});
    form.RunEvents.Add(&publisher);
    std::optional<TReportWritten> report;
    TRunReports reports(form.RunEvents, form.History, dir.path().toStdString(), TReportContext{"6.0.0", "soak"},
                        [&report](const TReportWritten& outcome) { report = outcome; });
    form.RunEvents.Add(&reports);
    form.RunEvents.Add(&counter);

    form.RelaysEdit->setText("6");
    form.Schedule.PSMax = 8;
    form.RelaysEdit->setText("8");
    form.Schedule.RepeatCycleSecs = 60;
    form.Schedule.LogDivisor = 1;
    form.Schedule.CountdownTotalSecs = static_cast<int32_t>(hours * 3600);
    form.SettingsChanged();
    for (int i = 0; i < 1000 && form.CorrectDragTime->isActive(); ++i)
        form.CorrectDragTimeTimer();
    for (int i = 0; i < 8 && form.RecoverTime->isActive(); ++i)
        form.RecoverTimeTimer();

    // The rows the schedule gives: one at the middle of the last relay's closed span of
    // every LogDivisor-th cycle, up to and including the run's last second.
    const TSchedule& s = form.Schedule;
    const TPData& last = s.PS[static_cast<size_t>(s.PSCount - 1)];
    const int64_t totalNs = int64_t{s.CountdownTotalSecs} * Frequency;
    const int64_t logAtNs = (int64_t{last.On} + last.Off) * Frequency / 2;
    const int64_t everyNs = int64_t{s.RepeatCycleSecs} * s.LogDivisor * Frequency;
    const int64_t rowsExpected = logAtNs <= totalNs ? (totalNs - logAtNs) / everyNs + 1 : 0;
    const int64_t cyclesExpected = totalNs / (int64_t{s.RepeatCycleSecs} * Frequency);
    const int64_t ticks = (totalNs + TickNs - 1) / TickNs;
    std::printf("soak: %lld h of run time: %lld ticks of 15 ms on the manual clock, %d relays, a %d s cycle, a log "
                "row every %d cycles\n",
                static_cast<long long>(hours), static_cast<long long>(ticks), s.PSCount, s.RepeatCycleSecs,
                s.LogDivisor);
    std::printf("soak: attached: the readings history, the report writer, the station publisher (no broker: "
                "nothing listens on 127.0.0.1:%u)\n",
                port);

    form.GoButton->click();
    if (!form.TestTime->isActive()) {
        std::printf("soak: FAILED: the run did not start\n");
        return 1;
    }
    const int64_t startCounter = clock.Counter();
    std::printf("soak: resident memory at start: %.1f MiB (history %.1f MiB)\n", ResidentMiB(),
                MiB(form.History.MemoryBytes()));
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const int64_t checkpoint = ticks / 10;
    double residentAtCheckpoint = 0, historyAtCheckpoint = 0;
    int64_t done = 0;
    bool halted = false;
    while (form.TestTime->isActive() && !form.RecoverTime->isActive()) {
        clock.Advance(TickNs);
        form.TestTimeTimer();
        halted = halted || form.Run.Halted;
        if (++done == checkpoint) {
            residentAtCheckpoint = ResidentMiB();
            historyAtCheckpoint = MiB(form.History.MemoryBytes());
            std::printf("soak: at %.0f h: resident %.1f MiB (history %.1f MiB), %.0f s so far\n",
                        static_cast<double>(done * TickNs) / Frequency / 3600, residentAtCheckpoint,
                        historyAtCheckpoint, seconds());
        }
    }
    const double residentAtEnd = ResidentMiB();
    const double historyAtEnd = MiB(form.History.MemoryBytes());
    const double taken = seconds();
    const int64_t runNs = form.Run.OverallTicks;
    const int64_t clockNs = clock.Counter() - startCounter;
    const int64_t cycles = form.Run.CyclesCompleted;
    std::printf("soak: at %.0f h: resident %.1f MiB (history %.1f MiB)\n", static_cast<double>(clockNs) / Frequency / 3600,
                residentAtEnd, historyAtEnd);
    for (int i = 0; i < 8 && form.RecoverTime->isActive(); ++i)
        form.RecoverTimeTimer();
    reports.Flush();
    QCoreApplication::processEvents();

    int files = 0;
    const int64_t rowsOnDisk = RowsOnDisk(QDir(dir.path()), files);
    std::printf("soak: log rows written %lld of %lld expected; %lld whole rows in %d log files on the disk\n",
                static_cast<long long>(counter.Rows), static_cast<long long>(rowsExpected),
                static_cast<long long>(rowsOnDisk), files);
    std::printf("soak: cycles completed %lld of %lld expected; %lld relay switches, volts judged on %lld scans\n",
                static_cast<long long>(cycles), static_cast<long long>(cyclesExpected),
                static_cast<long long>(counter.Switches), static_cast<long long>(counter.Judged));
    std::printf("soak: clock error: %lld ns (run clock %.3f s against the manual clock's %.3f s; the run ends on "
                "the first tick at or past %lld s); the 32-bit seconds shown read %.2f s\n",
                static_cast<long long>(runNs - clockNs), static_cast<double>(runNs) / Frequency,
                static_cast<double>(clockNs) / Frequency, static_cast<long long>(totalNs / Frequency),
                static_cast<double>(form.Run.OverallElapsed));
    if (report)
        std::printf("soak: report: %s%s\n", report->Error.empty() ? "" : "not written: ",
                    report->Error.empty() ? QFileInfo(QString::fromStdString(report->Path)).fileName().toUtf8().constData()
                                          : report->Error.c_str());
    // Apart from the history, which keeps its documented budget, nothing may grow.
    const double growth = (residentAtEnd - historyAtEnd) - (residentAtCheckpoint - historyAtCheckpoint);
    std::printf("soak: resident memory besides the history grew %.1f MiB from %.0f h to the end\n", growth,
                static_cast<double>(checkpoint * TickNs) / Frequency / 3600);
    std::printf("soak: time taken: %.0f s (%.2f us a tick)\n", taken, taken * 1e6 / static_cast<double>(done));

    std::vector<std::string> failures;
    if (halted)
        failures.push_back("the run was halted");
    if (counter.Rows != rowsExpected || rowsOnDisk != rowsExpected)
        failures.push_back("log rows differ from those expected");
    if (counter.Switches < 2 * cyclesExpected || counter.Judged == 0)
        failures.push_back("the relays did not switch every cycle or the volts were never judged");
    if (cycles != cyclesExpected)
        failures.push_back("cycles differ from those expected");
    if (runNs != clockNs || runNs < totalNs || runNs - totalNs >= TickNs)
        failures.push_back("the run clock is off");
    if (!report || !report->Error.empty())
        failures.push_back("no report");
    if (growth > 8)
        failures.push_back("memory besides the history grew");
    for (const std::string& failure : failures)
        std::printf("soak: FAILED: %s\n", failure.c_str());
    if (failures.empty())
        std::printf("soak: passed\n");
    return failures.empty() ? 0 : 1;
}

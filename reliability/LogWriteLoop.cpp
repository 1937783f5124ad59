// The child of the kills' log half: a run of the real window against the simulated rig, on
// a manual clock that moves a tenth of a second a tick (the most a tick counts), with one
// relay in a 2-second cycle logged every cycle, writing its log into the folder named by
// its argument until it is killed. It writes one byte to its standard output once the
// first row is on the disk.
#include "app/MainUnit.h"
#include "board/SimulatedRig.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

struct TFirstRow : TRunObserver {
    void RunEvent(const TRunEvent& event) override
    {
        if (!Told && std::holds_alternative<TLogRowWritten>(event))
            Told = ::write(STDOUT_FILENO, "r", 1) == 1;
    }
    bool Told = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 1;
    }
    TManualClock clock(1'000'000'000);
    TSimulatedRig rig(TSimulatedRigConfig{}, clock);
    TFixedLocalClock localClock(QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    TMainForm form(TMainFormServices{rig, clock, localClock, QDir(argv[1]).filePath("settings.reg").toStdString()});
    TFirstRow firstRow;
    form.RunEvents.Add(&firstRow);
    // PS1 closed for the first second of a 2-second cycle: a row every 20 ticks.
    form.Schedule.RepeatCycleSecs = 2;
    form.Schedule.PSCount = 1;
    form.Schedule.PS[0].On = 0;
    form.Schedule.PS[0].Off = 1;
    form.Schedule.ViewSpanSecs = ViewSpanTarget(form.Schedule);
    form.Schedule.LogDivisor = 1;
    form.Schedule.CountdownTotalSecs = 2'000'000'000; // until killed
    form.SettingsChanged();
    for (int i = 0; i < 1000 && form.CorrectDragTime->isActive(); ++i)
        form.CorrectDragTimeTimer();
    for (int i = 0; i < 8 && form.RecoverTime->isActive(); ++i)
        form.RecoverTimeTimer();
    form.GoButton->click();
    if (!form.TestTime->isActive()) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }
    while (form.TestTime->isActive()) {
        clock.Advance(100'000'000);
        form.TestTimeTimer();
        if (form.RecoverTime->isActive()) {
            std::fprintf(stderr, "the run halted: %s\n", qPrintable(form.ProcessReportLabel->text()));
            return 1;
        }
    }
    return 1;
}

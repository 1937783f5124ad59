// The fault matrix: each of the seven board calls failing once, three times and always, at
// each phase of the program's life, on the simulated rig, through the real window with its
// timers run in simulated time. Each cell is judged from outside: the texts the operator saw,
// the calls the rig answered and when, the rig's trace of relay writes, standard error.
#include "app/MainUnit.h"
#include "board/SimulatedRig.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each phase is a point in the program's life where a cell arms its failure, and Play's switch
// brings the window there. Only Detection and StartupRecovery cells start the rig with relays
// already closed.
enum class TPhase { Detection, StartupRecovery, Start, RunWithRelaysClosed, Pause, Resume, EndRecovery, FaultRecovery };
// Sets how long the armed failure lasts. CodeFor and CountFor turn it into the error code the rig
// returns and the count passed to FailFromNow.
enum class TTimes { Once, Thrice, Always };

// How the program calls again after a failure: on the run tick's next tick, on recovery's
// next second, at once within the same detection, only when the operator acts again (Start,
// Redetect), or never, its result being of no use to it.
enum class TRetry { NotApplicable, NextTick, NextSecond, AtOnce, OperatorAgain, Ignored };

// Phases, Calls and AllTimes span the whole grid: 8 × 7 × 3 = 168 cells. The test uses them for
// its printed total and to check that Matrix holds exactly one row for each phase and call.
constexpr TPhase Phases[] = {TPhase::Detection, TPhase::StartupRecovery, TPhase::Start,  TPhase::RunWithRelaysClosed,
                             TPhase::Pause,     TPhase::Resume,          TPhase::EndRecovery, TPhase::FaultRecovery};
constexpr TRigCall Calls[] = {TRigCall::Fendra_CloseDevice, TRigCall::GetDevices,    TRigCall::QueryDeviceInfo,
                              TRigCall::DIO_ReadAll,        TRigCall::DIO_WriteAll,  TRigCall::ADC_SetConfig,
                              TRigCall::ADC_GetScanV};
constexpr TTimes AllTimes[] = {TTimes::Once, TTimes::Thrice, TTimes::Always};

// Builds cell names and the skipped-cell list. The trailing "?" is reached only for a value
// outside the enum.
const char* PhaseName(TPhase phase)
{
    switch (phase) {
    case TPhase::Detection: return "Detection";
    case TPhase::StartupRecovery: return "StartupRecovery";
    case TPhase::Start: return "Start";
    case TPhase::RunWithRelaysClosed: return "RunWithRelaysClosed";
    case TPhase::Pause: return "Pause";
    case TPhase::Resume: return "Resume";
    case TPhase::EndRecovery: return "EndRecovery";
    case TPhase::FaultRecovery: return "FaultRecovery";
    }
    return "?";
}

const char* TimesName(TTimes times)
{
    return times == TTimes::Once ? "once" : times == TTimes::Thrice ? "3 times" : "always";
}

// Codes above 2^31 too, which must show unsigned.
uint32_t CodeFor(TTimes times) { return times == TTimes::Once ? 5 : times == TTimes::Thrice ? 6 : 4000000000u; }
// Once and Thrice fail that many calls. Always passes 0, and its failure is lifted instead by
// AnswerAgain in AlwaysFailedSoFar.
int32_t CountFor(TTimes times) { return times == TTimes::Once ? 1 : times == TTimes::Thrice ? 3 : 0; }

// One phase-and-call pair of the grid. Retry is what CheckRetry holds the program to. A non-null
// NotApplicable makes the test skip all three durations of that row and print the reason instead.
struct TMatrixRow {
    TPhase Phase;
    TRigCall Call;
    TRetry Retry;
    const char* NotApplicable; // why the phase never makes the call
};

// The reasons are shared by many rows. They appear only in the printed list of skipped cells.
constexpr const char* OnlyDetection = "only detection calls it (at start-up or on Redetect: its own phase)";
constexpr const char* OnlyStart = "only Start configures the A/D board";
constexpr const char* NoRunNoScan = "no run is going: nothing scans";
constexpr const char* DetectionWritesNone = "detection only reads the relays; opening them is start-up recovery";
constexpr const char* NoScanWhileOpening = "the run tick does not scan while recovery opens the relays, and the run ends with them open";

using enum TPhase;
using enum TRetry;

// Every phase against every call: how the program retries, or why the cell does not apply.
const TMatrixRow Matrix[] = {
    {Detection, TRigCall::Fendra_CloseDevice, Ignored, nullptr},
    {Detection, TRigCall::GetDevices, OperatorAgain, nullptr},
    {Detection, TRigCall::QueryDeviceInfo, OperatorAgain, nullptr},
    {Detection, TRigCall::DIO_ReadAll, AtOnce, nullptr},
    {Detection, TRigCall::DIO_WriteAll, NotApplicable, DetectionWritesNone},
    {Detection, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {Detection, TRigCall::ADC_GetScanV, NotApplicable, NoRunNoScan},

    {StartupRecovery, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {StartupRecovery, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {StartupRecovery, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {StartupRecovery, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {StartupRecovery, TRigCall::DIO_WriteAll, NextSecond, nullptr},
    {StartupRecovery, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {StartupRecovery, TRigCall::ADC_GetScanV, NotApplicable, NoRunNoScan},

    {Start, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {Start, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {Start, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {Start, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {Start, TRigCall::DIO_WriteAll, NextTick, nullptr},
    {Start, TRigCall::ADC_SetConfig, OperatorAgain, nullptr},
    {Start, TRigCall::ADC_GetScanV, NextTick, nullptr},

    {RunWithRelaysClosed, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {RunWithRelaysClosed, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {RunWithRelaysClosed, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {RunWithRelaysClosed, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {RunWithRelaysClosed, TRigCall::DIO_WriteAll, NextTick, nullptr},
    {RunWithRelaysClosed, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {RunWithRelaysClosed, TRigCall::ADC_GetScanV, NextTick, nullptr},

    {Pause, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {Pause, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {Pause, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {Pause, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {Pause, TRigCall::DIO_WriteAll, NextSecond, nullptr},
    {Pause, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {Pause, TRigCall::ADC_GetScanV, NextTick, nullptr},

    {Resume, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {Resume, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {Resume, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {Resume, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {Resume, TRigCall::DIO_WriteAll, NextTick, nullptr},
    {Resume, TRigCall::ADC_SetConfig, NotApplicable, "Resume goes on with the A/D board as Start configured it"},
    {Resume, TRigCall::ADC_GetScanV, NextTick, nullptr},

    {EndRecovery, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {EndRecovery, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {EndRecovery, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {EndRecovery, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {EndRecovery, TRigCall::DIO_WriteAll, NextSecond, nullptr},
    {EndRecovery, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {EndRecovery, TRigCall::ADC_GetScanV, NotApplicable, NoScanWhileOpening},

    {FaultRecovery, TRigCall::Fendra_CloseDevice, NotApplicable, OnlyDetection},
    {FaultRecovery, TRigCall::GetDevices, NotApplicable, OnlyDetection},
    {FaultRecovery, TRigCall::QueryDeviceInfo, NotApplicable, OnlyDetection},
    {FaultRecovery, TRigCall::DIO_ReadAll, NotApplicable, OnlyDetection},
    {FaultRecovery, TRigCall::DIO_WriteAll, NextSecond, nullptr},
    {FaultRecovery, TRigCall::ADC_SetConfig, NotApplicable, OnlyStart},
    {FaultRecovery, TRigCall::ADC_GetScanV, NextTick, nullptr},
};

// Three relays in a ten-second cycle: PS1 closes at 0 s, PS2 at 1 s, PS3 at 2 s; PS3 opens
// at 7 s, PS2 at 8 s, PS1 at 9 s.
constexpr const char* ThreeRelays = "Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0]\n"
                                    "\"ViewCycles\"=dword:00000001\n"
                                    "\"RepeatCycleSecs\"=dword:0000000a\n"
                                    "\"CountdownTotalSecs\"=dword:00000258\n"
                                    "\"PSCount\"=dword:00000003\n"
                                    "\"PS1.On\"=dword:00000000\n"
                                    "\"PS1.Off\"=dword:00000009\n"
                                    "\"PS2.On\"=dword:00000001\n"
                                    "\"PS2.Off\"=dword:00000008\n"
                                    "\"PS3.On\"=dword:00000002\n"
                                    "\"PS3.Off\"=dword:00000007\n";

// The relay word the rig starts from in Detection and StartupRecovery cells. CheckRelaysEndOpen
// also starts its replay from this word in those phases, and from 0xFF in the others.
constexpr uint8_t ThreeClosed = 0xF8;
// Searched for in the USB report label and in standard error. It also ends ExpectedText for
// DIO_WriteAll, so the whole sentence must appear there.
constexpr const char* InDoubt = "The relays may still be closed.";

// The rig, with every call it answered recorded: which, on which device, when and how.
class TRecordedBoard final : public TFendraLibrary {
public:
    // Ms is the simulated clock in milliseconds at the moment of the call. CheckRetry reads a
    // nonzero Code as a failure.
    struct TRecord {
        TRigCall Call;
        int32_t Device;
        int64_t Ms;
        uint32_t Code;
    };

    // Holds references, not ownership, so the rig and clock must outlive it. TMatrixCell declares
    // FClock and FRig before FBoard, which makes them destroyed after it.
    TRecordedBoard(TSimulatedRig& rig, const TManualClock& clock) : FRig(rig), FClock(clock) {}

    uint32_t Fendra_CloseDevice(int32_t device) override
    {
        return Note(TRigCall::Fendra_CloseDevice, device, FRig.Fendra_CloseDevice(device));
    }
    // GetDevices returns a device mask, not an error code, so the record gets a made-up code: 1
    // for an empty mask and 0 otherwise. That lets CheckRetry count "no devices" as a failure.
    // Device is -1 because the call names no device.
    uint32_t GetDevices() override
    {
        const uint32_t mask = FRig.GetDevices();
        Note(TRigCall::GetDevices, -1, mask == 0 ? 1 : 0);
        return mask;
    }
    uint32_t QueryDeviceInfo(int32_t device, uint32_t* id, void* r1, void* r2, void* r3, void* r4) override
    {
        return Note(TRigCall::QueryDeviceInfo, device, FRig.QueryDeviceInfo(device, id, r1, r2, r3, r4));
    }
    uint32_t DIO_ReadAll(int32_t device, uint32_t* state) override
    {
        return Note(TRigCall::DIO_ReadAll, device, FRig.DIO_ReadAll(device, state));
    }
    uint32_t DIO_WriteAll(int32_t device, uint16_t* word) override
    {
        return Note(TRigCall::DIO_WriteAll, device, FRig.DIO_WriteAll(device, word));
    }
    uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) override
    {
        return Note(TRigCall::ADC_SetConfig, device, FRig.ADC_SetConfig(device, block, length));
    }
    uint32_t ADC_GetScanV(int32_t device, double* volts) override
    {
        return Note(TRigCall::ADC_GetScanV, device, FRig.ADC_GetScanV(device, volts));
    }

    std::vector<TRecord> Records;

private:
    // Multiplies before dividing so whole milliseconds survive; a counter of 2500 at a frequency
    // of 1000 gives 2500 ms. It returns the code unchanged, so each override passes the rig's
    // answer straight back to the window.
    uint32_t Note(TRigCall call, int32_t device, uint32_t code)
    {
        Records.push_back({call, device, FClock.Counter() * 1000 / FClock.Frequency(), code});
        return code;
    }

    TSimulatedRig& FRig;
    const TManualClock& FClock;
};

// The window's timers as its event loop runs them, in simulated time: each active timer fires
// every interval from its (re)start, the earliest first, with the clock moved to its moment.
class TTimerLoop {
public:
    // Drives only the timers it is given. afterEach runs after every firing, and the cell uses it
    // to Observe the labels. Timers are not read here; Sync picks them up once they become active.
    TTimerLoop(TManualClock& clock, std::vector<QTimer*> timers, std::function<void()> afterEach)
        : FClock(clock), FAfterEach(std::move(afterEach))
    {
        for (QTimer* timer : timers)
            FTimers.push_back({timer});
    }

    // Simulated milliseconds since the loop was made. Arm uses it to stamp the arming moment.
    int64_t NowMs() const { return FNowMs; }

    // Uses a condition that never holds, so the whole span is always played out and the result is
    // always false.
    void RunFor(int64_t ms) { RunUntil([] { return false; }, ms); }

    // Gives whether the condition came true, looked at before each timer's firing.
    bool RunUntil(const std::function<bool()>& done, int64_t limitMs)
    {
        // The end is fixed once, so a timer restarting itself while firing cannot stretch the run.
        const int64_t end = FNowMs + limitMs;
        for (;;) {
            // Syncs before every look so that a timer started, stopped or re-intervalled by the
            // last firing or by a click is seen before the next choice.
            Sync();
            if (done())
                return true;
            // Chooses the running timer due earliest, but not past the end. The comparison is
            // strict, so on a tie the first in the given order wins: the run timer, then recovery,
            // then the correction timer.
            TWatched* next = nullptr;
            for (TWatched& w : FTimers)
                if (w.Running && w.DueMs <= end && (next == nullptr || w.DueMs < next->DueMs))
                    next = &w;
            // With nothing left due, time jumps to the end and the condition gets one last look.
            if (next == nullptr) {
                MoveTo(end);
                return done();
            }
            MoveTo(next->DueMs);
            // The next due time is set before firing, so a timer keeps its grid whatever its slot
            // does. A 15 ms timer started at 0 fires at 15, 30 and 45 ms. If the slot gives the
            // timer a new interval, the next Sync replaces this value.
            next->DueMs += next->Interval;
            // Emits timeout synchronously on this thread, so the window's slots run now in
            // simulated time and Qt's own timing never comes into play.
            QMetaObject::invokeMethod(next->Timer, "timeout", Qt::DirectConnection);
            FAfterEach();
        }
    }

private:
    // The loop's copy of one timer: whether it was active at the last Sync, the interval it was
    // running at, and when it fires next.
    struct TWatched {
        QTimer* Timer;
        bool Running = false;
        int Interval = 0;
        int64_t DueMs = 0;
    };

    // A timer started, or restarted by a new interval, fires first one interval from now.
    void Sync()
    {
        // A timer that has just become active, or whose interval changed, is scheduled one
        // interval from now. An interval of 0 is raised to 1 ms, so a zero timer cannot fire
        // forever at the same moment.
        for (TWatched& w : FTimers) {
            const bool running = w.Timer->isActive();
            if (running && (!w.Running || w.Interval != w.Timer->interval())) {
                w.Interval = std::max(w.Timer->interval(), 1);
                w.DueMs = FNowMs + w.Interval;
            }
            w.Running = running;
        }
    }

    // Converts milliseconds to the clock's ticks. At a frequency of 1,000,000, moving 15 ms
    // advances it by 15000 ticks.
    void MoveTo(int64_t ms)
    {
        FClock.Advance((ms - FNowMs) * FClock.Frequency() / 1000);
        FNowMs = ms;
    }

    TManualClock& FClock;
    std::function<void()> FAfterEach;
    std::vector<TWatched> FTimers;
    int64_t FNowMs = 0;
};

// One DIO_WriteAll line of the rig's trace. Failed is set when the rig answered that write with an
// error.
struct TTraceWrite {
    int64_t Ms;
    uint8_t Word;
    bool Failed;
};

// Reads lines split on single spaces, such as "1234 DIO_WriteAll fc", which gives {1234, 0xFC,
// false}. The word is parsed as hex and cut to 8 bits. A line counts as failed only when it has a
// fifth field and its fourth field is "error". A missing trace file gives an empty list.
std::vector<TTraceWrite> TraceWrites(const QString& path)
{
    std::vector<TTraceWrite> writes;
    QFile trace(path);
    if (!trace.open(QIODevice::ReadOnly))
        return writes;
    for (const QByteArray& line : trace.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 3 && words[1] == "DIO_WriteAll")
            writes.push_back({words[0].toLongLong(), static_cast<uint8_t>(words[2].toUInt(nullptr, 16)),
                              words.size() >= 5 && words[3] == "error"});
    }
    return writes;
}

// One cell: a fresh rig, window and working folder, brought to the phase, the failure armed
// there, the phase played on until the board answers again, then checked.
class TMatrixCell {
public:
    // Names read like "Pause/DIO_WriteAll/3 times". FRow refers to the static Matrix entry, so it
    // stays valid.
    TMatrixCell(const TMatrixRow& row, TTimes times) : FRow(row), FTimes(times)
    {
        FName = std::string(PhaseName(row.Phase)) + "/" + RigCallName(row.Call) + "/" + TimesName(times);
    }

    const std::string& Name() const { return FName; }

    // What went wrong, empty when the cell passed.
    std::vector<std::string> Run()
    {
        // The order matters. The temporary folder becomes current before the window exists, the
        // settings file is written before CreateRigAndWindow reads it, and standard error is
        // captured only while Play runs. The checks read the labels and RelayState, so they run
        // before the window is destroyed.
        const QString oldDir = QDir::currentPath();
        QDir::setCurrent(FDir.path()); // the test log goes into the working folder
        std::ofstream(FDir.filePath("settings.reg").toStdString()) << ThreeRelays;
        testing::internal::CaptureStderr();
        Play();
        FStderr = testing::internal::GetCapturedStderr();
        Check();
        // The window is destroyed while the temporary folder is still current; only then is the
        // old folder restored.
        FForm.reset();
        QDir::setCurrent(oldDir);
        return FFaults;
    }

private:
    // Collects messages without stopping the cell, so one run can report several faults.
    void Fault(const std::string& what) { FFaults.push_back(what); }

    // Builds a new rig, recorded board, window and timer loop for each cell, so no state carries
    // over from one cell to the next.
    void CreateRigAndWindow()
    {
        TSimulatedRigConfig config;
        config.TraceFile = FDir.filePath("rig.trace").toStdString();
        // The phases that test start-up handling begin with relays closed, which gives recovery
        // something to open.
        if (FRow.Phase == Detection || FRow.Phase == StartupRecovery)
            config.StartRelays = ThreeClosed; // left closed by a crash
        if (FRow.Phase == FaultRecovery)
            config.Supplies[1].Changes.push_back({0.0, false, 4.0}); // PS2 dies 4 s into the run
        FRig = std::make_unique<TSimulatedRig>(config, FClock);
        FBoard = std::make_unique<TRecordedBoard>(*FRig, FClock);
        // Detection runs while the window is being built, so its failure must be armed before the
        // window is made. FLoop does not exist yet, so FArmedMs stays 0.
        if (FRow.Phase == Detection)
            Arm();
        FForm = std::make_unique<TMainForm>(
            TMainFormServices{*FBoard, FClock, FLocalClock, FDir.filePath("settings.reg").toStdString()});
        FLoop = std::make_unique<TTimerLoop>(
            FClock, std::vector<QTimer*>{FForm->TestTime, FForm->RecoverTime, FForm->CorrectDragTime}, [this] { Observe(); });
        // Records the texts the window shows before any timer fires.
        Observe();
        // Lets the correction timer ready the schedule, as the trailing comment says, before any
        // phase begins.
        FLoop->RunFor(200); // the correction timer readies the schedule
    }

    // Stamps the arming moment so CheckRetry ignores earlier calls. During Detection there is no
    // loop yet, and the stamp is 0.
    void Arm()
    {
        FArmedMs = FLoop ? FLoop->NowMs() : 0;
        FRig->FailFromNow(FRow.Call, CodeFor(FTimes), CountFor(FTimes));
    }

    // An operator's click, as they would: on the real button.
    void Click(QPushButton* button)
    {
        FActionsMs.push_back(FLoop->NowMs());
        button->click();
        Observe();
    }

    // The cell treats RecoverTime being active as "recovering" and TestTime being active as
    // "running". Play's final wait needs both to be off.
    bool Recovering() const { return FForm->RecoverTime->isActive(); }
    bool Running() const { return FForm->TestTime->isActive(); }

    // Brings the window to its phase, arms the failure at that moment, plays on, lets an Always
    // failure end, and then waits up to 15 s for the program to settle.
    void Play()
    {
        CreateRigAndWindow();
        TMainForm& form = *FForm;
        switch (FRow.Phase) {
        case Detection:
            FLoop->RunFor(2000);
            // True when both boards were found in the first 2 s, before any Redetect. Only the
            // Fendra_CloseDevice check reads it.
            FFoundAtOnce = form.RelayDevice != -1 && form.AdcDevice != -1;
            AlwaysFailedSoFar();
            // Up to four Redetect clicks, 2 s apart, stopping as soon as both boards are known.
            // They stand for the operator trying again after a failed detection.
            for (int i = 0; i < 4 && (form.RelayDevice == -1 || form.AdcDevice == -1); ++i) {
                FLoop->RunFor(2000);
                Click(form.RedetectButton);
            }
            break;
        case StartupRecovery:
            Arm();
            FLoop->RunFor(6000);
            AlwaysFailedSoFar();
            break;
        case Start:
            Arm();
            // Arming before the first Go means the very first start meets the failure.
            Click(form.GoButton);
            FLoop->RunFor(3000);
            AlwaysFailedSoFar();
            // Go is pressed up to four more times, 2 s apart, for as long as the run has not
            // started.
            for (int i = 0; i < 4 && !Running(); ++i) {
                Click(form.GoButton); // the operator starts again
                FLoop->RunFor(2000);
            }
            FLoop->RunFor(3000);
            Click(form.StopButton);
            break;
        case RunWithRelaysClosed:
            Click(form.GoButton);
            // Go closes PS1 at 0 s, PS2 at 1 s and PS3 at 2 s, so 4 s into the run all three are
            // closed when the failure is armed.
            FLoop->RunFor(4000);
            Arm();
            FLoop->RunFor(3500); // PS3 opens at 7 s
            AlwaysFailedSoFar();
            // The 200 ms here plus the earlier 3500 ms put Stop about 7.7 s into the run, after
            // PS3 has opened.
            FLoop->RunFor(200);
            Click(form.StopButton); // PS1 and PS2 still closed
            break;
        case Pause:
            Click(form.GoButton);
            FLoop->RunFor(4000);
            Arm();
            // The second press of Go pauses the run, which opens the relays through recovery. The
            // wait below lasts until that recovery ends.
            Click(form.GoButton); // it reads "Pause"
            FLoop->RunFor(6000);
            AlwaysFailedSoFar();
            FLoop->RunUntil([this] { return !Recovering(); }, 10000);
            FLoop->RunFor(500);
            Click(form.StopButton);
            break;
        case Resume:
            Click(form.GoButton);
            FLoop->RunFor(4000);
            // Pauses 4 s into the run and waits 4 s, so the failure meets Resume rather than the
            // pause.
            Click(form.GoButton);
            FLoop->RunFor(4000);
            Arm();
            Click(form.ResumeButton);
            FLoop->RunFor(3000);
            AlwaysFailedSoFar();
            FLoop->RunFor(500);
            Click(form.StopButton);
            break;
        case EndRecovery:
            Click(form.GoButton);
            FLoop->RunFor(4000);
            Arm();
            // Stops with all three relays closed, so end recovery must open each of them while the
            // failure lasts.
            Click(form.StopButton);
            FLoop->RunFor(6000);
            AlwaysFailedSoFar();
            break;
        case FaultRecovery:
            Click(form.GoButton);
            // PS2's supply dies 4 s into the run, and the failure is armed only once recovery is
            // running.
            if (!FLoop->RunUntil([this] { return Recovering(); }, 6000))
                Fault("PS2's supply died but the run did not halt");
            Arm();
            FLoop->RunFor(6000);
            AlwaysFailedSoFar();
            FLoop->RunUntil([this] { return !Recovering(); }, 10000);
            FLoop->RunFor(500);
            Click(form.StopButton);
            break;
        }
        // Every cell, whatever its phase, must end with neither timer active.
        if (!FLoop->RunUntil([this] { return !Recovering() && !Running(); }, 15000))
            Fault("the program did not come to rest once the board answered again");
    }

    // A call failing always has been failing for seconds: what the operator sees now, and
    // then the board answers again.
    void AlwaysFailedSoFar()
    {
        // Once and Thrice end by their count. Only an Always failure needs lifting here.
        if (FTimes != TTimes::Always)
            return;
        // These are the failures that leave the relay state unknown: a failed write, or a
        // detection that could not query or read the relay board.
        const bool relaysInDoubt = FRow.Call == TRigCall::DIO_WriteAll
                                   || (FRow.Phase == Detection
                                       && (FRow.Call == TRigCall::QueryDeviceInfo || FRow.Call == TRigCall::DIO_ReadAll));
        if (relaysInDoubt && !FForm->USBReportLabel->text().contains(InDoubt))
            Fault("with the relay board failing, the window does not say the relays may be closed: \""
                  + FForm->USBReportLabel->text().toStdString() + "\"");
        // Lifts the failure so the rest of the phase can show the program getting past it.
        FRig->AnswerAgain(FRow.Call);
    }

    // Keeps each distinct text of the three labels in first-seen order and notes each moment
    // recovery starts. It runs only after firings and clicks, so a text shown and replaced within
    // one firing is never seen.
    void Observe()
    {
        for (QLabel* label : {FForm->USBReportLabel, FForm->ProcessReportLabel, FForm->DetectLabel}) {
            const std::string text = label->text().toStdString();
            if (FSeen.empty() || std::find(FSeen.begin(), FSeen.end(), text) == FSeen.end())
                FSeen.push_back(text);
        }
        if (Recovering() && !FWasRecovering)
            FRecoveryStartsMs.push_back(FLoop ? FLoop->NowMs() : 0);
        FWasRecovering = Recovering();
    }

    // Matches substrings, so the expected text need only be part of a label.
    bool Saw(const std::string& part) const
    {
        return std::any_of(FSeen.begin(), FSeen.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }

    // With ADC_SetConfig failing three times this gives "Error 6 configuring A/D."; failing always
    // gives "Error 4000000000 …". GetDevices has no code because it returns a mask, and
    // Fendra_CloseDevice is checked apart from the others.
    std::string ExpectedText() const
    {
        const std::string code = std::to_string(CodeFor(FTimes));
        switch (FRow.Call) {
        case TRigCall::Fendra_CloseDevice:
            return {};
        case TRigCall::GetDevices:
            return "Detected:\r\nNO Relays\r\nNO A/D";
        case TRigCall::QueryDeviceInfo:
            return "Error " + code + " querying device 0; skipped.";
        case TRigCall::DIO_ReadAll:
            return "Error " + code + " reading relays at 0";
        case TRigCall::DIO_WriteAll:
            return "Error " + code + " writing to relays(will retry). " + InDoubt;
        case TRigCall::ADC_SetConfig:
            return "Error " + code + " configuring A/D.";
        case TRigCall::ADC_GetScanV:
            return "Error " + code + " reading from A/D(will retry).";
        }
        return {};
    }

    void Check()
    {
        CheckOperatorText();
        CheckRetry();
        CheckStandardError();
        CheckRelaysEndOpen();
    }

    // Checks that the operator was told of the failure, or, for Fendra_CloseDevice, that detection
    // went on untroubled and nothing was reported.
    void CheckOperatorText()
    {
        if (FRow.Call == TRigCall::Fendra_CloseDevice) {
            // Its result is of no use: detection goes on as if it had answered.
            if (!FFoundAtOnce)
                Fault("a failing Fendra_CloseDevice kept detection from finding the boards");
            if (Saw("Error "))
                Fault("a failing Fendra_CloseDevice was reported, though its result is of no use");
        } else if (!Saw(ExpectedText())) {
            std::string seen;
            for (const std::string& t : FSeen)
                seen += "\n    \"" + t + "\"";
            Fault("the operator never saw \"" + ExpectedText() + "\"; the texts shown were:" + seen);
        }
        // A board that falls silent in a run halts it, so that recovery opens the relays.
        const bool running = FRow.Phase == Start || FRow.Phase == RunWithRelaysClosed || FRow.Phase == Resume;
        // Expected only in phases where a run is going and A/D reads fail always. Pause and
        // FaultRecovery are left out of that set.
        const std::string silent = "A/D board not read for 1 s: Error " + std::to_string(CodeFor(FTimes)) + " reading from A/D.";
        if (FRow.Call == TRigCall::ADC_GetScanV && FTimes == TTimes::Always && running && !Saw(silent))
            Fault("the run did not halt with \"" + silent + "\"");
    }

    // Judges how the program called again after failing, using only calls of the armed kind made
    // at or after arming.
    void CheckRetry()
    {
        std::vector<TRecordedBoard::TRecord> calls;
        for (const auto& r : FBoard->Records)
            if (r.Call == FRow.Call && r.Ms >= FArmedMs)
                calls.push_back(r);
        // Without at least one failure the cell proves nothing, so it is reported and checking
        // stops.
        const auto failed = std::find_if(calls.begin(), calls.end(), [](const auto& r) { return r.Code != 0; });
        if (failed == calls.end())
            return Fault("the call never failed: the phase did not make it");
        if (FRow.Retry == Ignored)
            return;

        // The calls of the same device after each of the first failures.
        int checked = 0;
        for (auto f = failed; f != calls.end() && checked < 3; ++f) {
            if (f->Code == 0)
                continue;
            ++checked;
            // The next call of the same kind on the same device, which is the retry being judged.
            const auto next = std::find_if(f + 1, calls.end(), [&](const auto& r) { return r.Device == f->Device; });
            const std::string at = " after the failure at " + std::to_string(f->Ms) + " ms";
            switch (FRow.Retry) {
            case NextTick:
            case NextSecond: {
                // Equality must be exact. With NextTick, a failure at 4215 ms needs the next call
                // at 4230 ms; with NextSecond, one second later.
                const int64_t pace = FRow.Retry == NextTick ? 15 : 1000;
                if (next == calls.end() || next->Ms - f->Ms != pace)
                    Fault("no call again " + std::to_string(pace) + " ms" + at
                          + (next == calls.end() ? std::string(": none") : ": the next came at " + std::to_string(next->Ms) + " ms"));
                break;
            }
            case AtOnce:
                // Only the first failure is held to an immediate reread at the same simulated
                // millisecond.
                if (f == failed && (next == calls.end() || next->Ms != f->Ms))
                    Fault("the relay state was not read again at once" + at);
                break;
            case OperatorAgain:
                // The retry must fall exactly on a click's millisecond. Having no retry at all is
                // accepted.
                if (next != calls.end()
                    && std::find(FActionsMs.begin(), FActionsMs.end(), next->Ms) == FActionsMs.end())
                    Fault("called again at " + std::to_string(next->Ms) + " ms" + at + " though nobody asked for it");
                break;
            default:
                break;
            }
        }
        // With Once or Thrice, the last recorded call must have succeeded.
        if (FTimes != TTimes::Always && calls.back().Code != 0)
            Fault("the program never got past the failure: its last call failed too");
    }

    // A spell of relay failures is told once on standard error, and its end once.
    void CheckStandardError()
    {
        // Counts every occurrence of the doubt sentence in what was captured during Play.
        size_t doubts = 0;
        for (size_t at = FStderr.find(InDoubt); at != std::string::npos; at = FStderr.find(InDoubt, at + 1))
            ++doubts;
        // The same cases as relaysInDoubt in AlwaysFailedSoFar: only those must have warned.
        const bool expected = FTimes == TTimes::Always
                              && (FRow.Call == TRigCall::DIO_WriteAll
                                  || (FRow.Phase == Detection
                                      && (FRow.Call == TRigCall::QueryDeviceInfo || FRow.Call == TRigCall::DIO_ReadAll)));
        if (expected && doubts == 0)
            Fault("standard error never said the relays may be closed");
        if (doubts > 1)
            Fault("standard error said " + std::to_string(doubts) + " times that the relays may be closed, for one spell");
        // The "answers again" line must come after the first warning, not before it.
        if (doubts == 1
            && FStderr.find("kadmor6: the relay board answers again", FStderr.find(InDoubt)) == std::string::npos)
            Fault("standard error never said the relay board answers again");
    }

    // From the rig's trace: after the last recovery began, every relay write opens one relay,
    // the highest closed one, a second or more after the one before, until all are open.
    void CheckRelaysEndOpen()
    {
        // Replays the successful relay writes, judges only those after the last recovery start,
        // and then checks the final state. Failed writes are skipped and leave the state
        // unchanged. A cleared bit counts as a closed relay. From 0xF8, the loop finds bit 2 as
        // the highest clear bit, so the only write allowed is 0xFC, then 0xFE, then 0xFF.
        const std::vector<TTraceWrite> writes = TraceWrites(FDir.filePath("rig.trace"));
        uint8_t state = FRow.Phase == Detection || FRow.Phase == StartupRecovery ? ThreeClosed : 0xFF;
        // With no recovery seen, from is -1 and no write is judged: only the end state is checked.
        const int64_t from = FRecoveryStartsMs.empty() ? -1 : FRecoveryStartsMs.back();
        // Starting previous at the recovery start means even the first opening must come at least
        // a second after recovery began.
        int64_t previous = from;
        for (const TTraceWrite& w : writes) {
            if (w.Failed)
                continue;
            if (from >= 0 && w.Ms > from) {
                const uint8_t opened = static_cast<uint8_t>(w.Word & ~state);
                const uint8_t closed = static_cast<uint8_t>(state & ~w.Word);
                int highestClosed = 7;
                while (highestClosed >= 0 && (state & (1u << highestClosed)) != 0)
                    --highestClosed;
                if (closed != 0 || highestClosed < 0 || opened != (1u << highestClosed))
                    Fault("at " + std::to_string(w.Ms) + " ms recovery wrote " + QString::number(w.Word, 16).toStdString()
                          + " over " + QString::number(state, 16).toStdString() + ": not the highest closed relay alone");
                if (w.Ms - previous < 1000)
                    Fault("at " + std::to_string(w.Ms) + " ms a relay opened " + std::to_string(w.Ms - previous)
                          + " ms after the one before");
                previous = w.Ms;
            }
            state = w.Word;
        }
        if (state != 0xFF)
            Fault("the relays end at " + QString::number(state, 16).toStdString() + ", not all open");
        // The window's own idea of the relays must agree with the rig.
        if (FForm->RelayState != 0xFF)
            Fault("the window believes the relays are at " + QString::number(FForm->RelayState, 16).toStdString());
    }

    // The members are destroyed in reverse order, so the loop and window go before the board, rig
    // and clock they refer to.
    const TMatrixRow& FRow;
    TTimes FTimes;
    std::string FName;
    // A fresh temporary folder for each cell, holding the settings, the rig's trace and the test
    // log.
    QTemporaryDir FDir;
    TManualClock FClock;
    TFixedLocalClock FLocalClock{QDateTime(QDate(2024, 3, 7), QTime(12, 0, 0))};
    std::unique_ptr<TSimulatedRig> FRig;
    std::unique_ptr<TRecordedBoard> FBoard;
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TTimerLoop> FLoop;
    // The arming moment in simulated milliseconds; it stays 0 when arming happens before the loop
    // exists.
    int64_t FArmedMs = 0;
    std::vector<int64_t> FActionsMs;
    std::vector<int64_t> FRecoveryStartsMs;
    bool FWasRecovering = false;
    bool FFoundAtOnce = false;
    std::vector<std::string> FSeen;
    std::string FStderr;
    std::vector<std::string> FFaults;
};

// Runs each applicable row once for each duration, every cell fresh. Each fault becomes a separate
// non-fatal failure, so the whole matrix always runs. It then prints a summary and checks that the
// table is complete.
TEST(FaultMatrix, EveryCallAtEveryPhase)
{
    const auto began = std::chrono::steady_clock::now();
    int passed = 0;
    int notApplicable = 0;
    std::vector<std::string> failedCells;
    std::string skipped;
    for (const TMatrixRow& row : Matrix) {
        if (row.NotApplicable != nullptr) {
            // A skipped row counts as three cells, one for each duration.
            notApplicable += std::size(AllTimes);
            skipped += std::string("  ") + PhaseName(row.Phase) + "/" + RigCallName(row.Call) + ": " + row.NotApplicable + "\n";
            continue;
        }
        for (const TTimes times : AllTimes) {
            TMatrixCell cell(row, times);
            const std::vector<std::string> faults = cell.Run();
            if (faults.empty()) {
                ++passed;
                continue;
            }
            failedCells.push_back(cell.Name());
            for (const std::string& fault : faults)
                ADD_FAILURE() << cell.Name() << ": " << fault;
        }
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();

    std::cout << "Fault matrix: " << passed << " cells passed, " << failedCells.size() << " failed, " << notApplicable
              << " not applicable, of " << std::size(Phases) * std::size(Calls) * std::size(AllTimes) << ", in " << ms
              << " ms\n";
    for (const std::string& name : failedCells)
        std::cout << "  FAILED " << name << "\n";
    std::cout << "Not applicable (once, 3 times and always each):\n" << skipped;
    // Each phase and call must have exactly one row, so no cell is silently left out or doubled.
    for (const TPhase phase : Phases)
        for (const TRigCall call : Calls)
            EXPECT_EQ(std::count_if(std::begin(Matrix), std::end(Matrix),
                                    [&](const TMatrixRow& row) { return row.Phase == phase && row.Call == call; }),
                      1)
                << PhaseName(phase) << "/" << RigCallName(call) << ": one row in the table, applicable or not";
}

} // namespace

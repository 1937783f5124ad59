#pragma once

#include "schedule/Schedule.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// What a run tells the features that watch it (history, report, publishing). Plain values:
// an observer may copy them to its own thread. Every event carries the seconds since Start
// on the monotonic clock (RunSecs, pauses included) and, except the scan, the local wall
// time in milliseconds since the epoch (WallMs).

// How a run came to its end.
enum class TRunEndReason : uint8_t {
    TimeUsed,      // the overall time was used up
    CyclesReached, // a headless run's --cycles were completed
    EndClicked,    // the operator clicked End
    Signal,        // SIGTERM, SIGINT, SIGHUP or the desktop session ending
    WindowClosed,  // the operator closed the window with "End Run and Close"
    FaultUnattended, // a headless run was halted by a fault, which no one is there to resume
};

struct TRunStarted {
    double RunSecs = 0;
    int64_t WallMs = 0;
    TSchedule Schedule;      // as it runs: relays in use, timing, targets, customer, reference
    std::string BoardsFound; // the detection text, e.g. "Detected: | Relays @ 0 | A/D @ 1"
};

// One pass of the 15 ms tick.
struct TScan {
    double RunSecs = 0;
    std::array<double, 16> Volts{}; // the A/D readings, as last read
    bool Fresh = false;             // the A/D board answered on this tick
    bool Judging = false;           // the closed relays' volts were checked against their targets
    uint16_t RelayWord = 0xFF;      // bit k set: relay k open
    int32_t CyclesCompleted = 0;
    double CycleSecs = 0;         // into the current cycle
    int32_t OverallLeftSecs = 0;  // of the countdown, as the window shows it
};

struct TRelaySwitched {
    double RunSecs = 0;
    int64_t WallMs = 0;
    uint16_t RelayWord = 0xFF; // bit k set: relay k open
    bool Recovery = false;     // opened one per second before a start, a halt or an end
};

struct TFault {
    double RunSecs = 0;
    int64_t WallMs = 0;
    std::vector<int32_t> Relays; // zero-based, in relay order
    std::string Message;         // as the window shows it
};

struct THalted {
    double RunSecs = 0;
    int64_t WallMs = 0;
    std::string Message;
    bool ByFault = false; // a voltage fault or a silent A/D board; else Pause
};

struct TResumed {
    double RunSecs = 0;
    int64_t WallMs = 0;
};

struct TReset {
    double RunSecs = 0;
    int64_t WallMs = 0;
};

struct TLogRowWritten {
    double RunSecs = 0;
    int64_t WallMs = 0;
    std::vector<std::string> Fields; // the 22 columns of the row, unquoted
    std::string File;                // the log file's name in the working directory
};

struct TRunEnded {
    double RunSecs = 0;
    int64_t WallMs = 0;
    TRunEndReason Reason = TRunEndReason::TimeUsed;
    int Signal = 0; // the signal number when Reason is Signal
    int32_t CyclesCompleted = 0;
    bool AfterFault = false; // the run was halted by a fault when it ended
};

// A supply's verdict over a run: a fault fails it; one never checked has none.
enum class TRelayVerdict : uint8_t { Pass, Fail, NotChecked };

// Sent by the report writer once a run's report is on the disk (or could not be written).
struct TReportWritten {
    int64_t WallMs = 0;
    std::string Path;
    std::string Error; // empty when written
    // The run reported on, for those who keep runs elsewhere (the lab's broker): its start
    // and end, each relay in use's verdict, and the document as written (null when none).
    TRunStarted Start;
    TRunEnded End;
    std::vector<TRelayVerdict> Verdicts;
    std::shared_ptr<const std::string> Document;
};

using TRunEvent = std::variant<TRunStarted, TScan, TRelaySwitched, TFault, THalted, TResumed, TReset,
                               TLogRowWritten, TRunEnded, TReportWritten>;

// A feature that watches runs. Called on the window's thread, inside the run's timers: it
// must return at once and hand any slow work (files, network) to a thread of its own.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void RunEvent(const TRunEvent& event) = 0;
};

// The observers registered on the window, told in the order they were added. An observer
// is not added or removed while it is being told.
class TRunEvents {
public:
    void Add(TRunObserver* observer);
    void Remove(TRunObserver* observer);
    void Emit(const TRunEvent& event) const;

private:
    std::vector<TRunObserver*> FObservers;
};

// "overall time used", "End", "cycles reached", "signal", "window closed", "fault, unattended".
const char* RunEndReasonText(TRunEndReason reason);

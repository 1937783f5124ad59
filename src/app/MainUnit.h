#pragma once

#include "app/CloseQuestion.h"
#include "board/FendraLibrary.h"
#include "display/DiagramPicture.h"
#include "display/TimingTable.h"
#include "history/ReadingsHistory.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "run/RunClock.h"
#include "run/RunEvents.h"
#include "run/RunState.h"
#include "run/TestLog.h"
#include "schedule/Schedule.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class TScanBitmap;
class TTintProgress;
class TTrendWindow;
struct TDiagramLayout;
struct TWindowPlacement;

// What the main window talks to outside itself; tests hand in fakes.
struct TMainFormServices {
    TFendraLibrary& Board;
    const TMonotonicClock& Clock;
    const TLocalClock& LocalClock;
    std::filesystem::path SettingsFile;
};

// How much the window redraws after a change. Changes: only what changed, which shows
// the same pixels as redrawing everything; Everything: the diagram and the table on every
// request, to measure against; Nothing: no drawing at all, for a window never shown.
enum class TRedrawPolicy { Changes, Everything, Nothing };

// The one window of the program. It owns every control and the model; its behaviour
// lives in handlers named after the control and the event, defined in the folder of the
// subsystem each serves.
class TMainForm : public QWidget {
public:
    explicit TMainForm(const TMainFormServices& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Application frame.
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void FormPaint();
    void TimePaintPaint();
    void RequestRepaint();
    void IdleRepaint();
    void SettingsChanged();

    // Relay schedule.
    void CorrectDragTimeTimer();
    void RepeatEditChange();
    void RepeatEditExit();
    void TotalTimeEditChange();
    void TotalTimeEditExit();
    void LogTimeEditChange();
    void LogTimeEditExit();
    void CustomerEditChange();
    void RefNumEditChange();
    void RelaysEditChange();
    void RelaysEditExit();
    bool RelaysEditKeyDown(int key); // true when the key was consumed
    void RelaysUpButtonClick();
    void RelaysDnButtonClick();
    void VEditChange(QLineEdit* sender);
    void VEditExit(QLineEdit* sender);
    void ViewTrackChange();
    void UpdateViewTrackMax();
    void UpdateViewLabel();

    // Board I/O.
    void RedetectButtonClick();

    // Display.
    void FormMouseDown(Qt::MouseButton button, QPoint at);
    void FormMouseMove(bool leftHeld, QPoint at);
    void FormMouseUp();
    void BeginDrag(QPoint at);
    void EndDrag();

    // Test run.
    void GoButtonClick();
    void StartRun();
    void PauseButtonClick();
    void StopButtonClick();
    // Ends a run as End does, saying why to the run's observers. The first reason given
    // for a run's end is the one kept.
    void EndRunBecause(TRunEndReason reason, int signal = 0);
    void EndRun();
    void ResetButtonClick();
    void ResumeButtonClick();
    void RecoverTimeTimer();
    void UpdateDoneLabels();
    void UpdateCountdownLabel();
    void TestTimeTimer();
    void WriteLogRow();

    // Leaving the program. A signal, the desktop session ending or closing the window
    // with "End Run and Close" end a run the way End does and quit once every relay is open.
    // A session save (a checkpoint, or a logout not yet decided) ends nothing.
    enum class TCloseAnswer { EndRunAndClose, CloseLeaveRelays, Cancel };
    // A message box unless a test answers.
    std::function<TCloseAnswer(const TCloseQuestion& question)> AskCloseDuringRun;
    std::function<void(int status)> QuitApplication; // ends the event loop unless a test watches
    bool RelaysBusy() const; // a run going, paused, or relays closed or being opened
    int32_t ClosedRelayCount() const;
    void EndingSignal(int signal);
    // The session manager asks to save; mayAsk asks it whether the operator may be asked
    // (only a logout allows that). Gives false to cancel the logout.
    bool SessionSave(const std::function<bool()>& mayAsk);
    // The session ends. Gives whether the form quits by itself once the relays are open;
    // otherwise the window may close at once.
    bool SessionEnding();
    void QuitOnceRelaysOpen(int status, TRunEndReason reason, int signal = 0);

    // Volt trend.
    void TrendButtonClick();

    // Run reports.
    void ReportWritten(const TReportWritten& outcome);

    // The model.
    TSchedule Schedule;
    uint32_t RelayState = 0xFF;  // bit k set: relay k open
    uint32_t RelayTarget = 0xFF; // what recovery drives RelayState to
    // A relay word handed to a device whose confirmation is on its way: the device may hold
    // it already, so recovery counts its closed relays as closed.
    std::optional<uint16_t> RelayWordOnItsWay;
    int32_t RelayDevice = -1;
    int32_t AdcDevice = -1;
    std::array<double, AdcChannelCount> ScanVolts{};
    bool ScanFresh = false;    // ScanVolts were read on the latest tick, or stand as the device's latest
    int64_t LastFreshScan = 0; // counter of the latest scan that succeeded, or of the (re)start
    std::array<double, AdcChannelCount> ShownVolts{}; // the "V" column's, at the display rate
    TRunState Run;
    TTestLog TestLog;
    TRunEvents RunEvents; // the features that watch runs register here
    TReadingsHistory History; // the latest run's readings, kept until the next Start; told first
    bool Dragging = false;
    uint8_t DragEdge = 0; // 0 the rise (On), 1 the fall (Off)
    int32_t DragRelay = 0;
    int32_t DragOffset = 0; // pointer x minus the edge's x at the grab
    bool SettingsDirty = false;
    bool DiagramDirty = false; // a repaint was requested and has not run yet
    TRedrawPolicy RedrawPolicy = TRedrawPolicy::Changes;

    int64_t CounterFrequency = 0;
    float CounterPeriod = 0;
    int64_t SettleTicks = 0;
    QString DoneTimeFormat;

    std::unique_ptr<TScanBitmap> DiagramBitmap;
    std::unique_ptr<TScanBitmap> TableBitmap;
    TTintProgress* OverallProgress = nullptr;

    // Controls, named as the operator's manual and the handlers name them.
    QWidget* ControlPanel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* RepeatEdit = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* TotalTimeEdit = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* LogTimeEdit = nullptr;
    QLabel* LogCycleLabel = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* CustomerEdit = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* RefNumEdit = nullptr;
    QPushButton* RedetectButton = nullptr;
    QLabel* DetectLabel = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* RelaysEdit = nullptr;
    QPushButton* RelaysUpButton = nullptr;
    QPushButton* RelaysDnButton = nullptr;
    QWidget* TimePaint = nullptr;
    QLabel* ViewLabel = nullptr;
    QSlider* ViewTrack = nullptr;
    QWidget* DonePanel = nullptr;
    QLabel* CountdownLabel = nullptr;
    QLabel* DoneCycleLabel = nullptr;
    QLabel* DoneAllLabel = nullptr;
    QLabel* CompletedLabel = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    std::array<QLineEdit*, PSLimit> TargetEdits{};
    std::array<QLineEdit*, PSLimit> ToleranceEdits{};
    QPushButton* GoButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* ResumeButton = nullptr;
    QPushButton* TrendButton = nullptr;
    TTrendWindow* TrendWindow = nullptr; // created on first use, a child window of the form
    QLabel* ProcessReportLabel = nullptr;
    QLabel* USBReportLabel = nullptr;

    QTimer* CorrectDragTime = nullptr;
    QTimer* TestTime = nullptr;
    QTimer* RecoverTime = nullptr;

    // A timer's enabled flag. Enabling a running timer leaves its period alone.
    static void SetTimerEnabled(QTimer* timer, bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    TCloseQuestion CloseQuestionNow(bool sessionEnding) const;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateControls();
    void ConnectQuit();
    void QuitIfRelaysOpen();
    void ConnectParameterEntry();
    void ConnectRunControl();
    void ConnectTrend();
    TRunTiming RunTiming() const;
    void SetScheduleControlsEnabled(bool enabled);
    void HaltRun(const QString& message, bool byFault);
    void CountRelaysOnTheirWay();
    double RunSecs(int64_t counter) const;
    int64_t WallMs() const;
    void ClearHalt(bool resetOverall);
    bool SwitchOrWatchRelays(int64_t now, uint32_t scanCode);
    void FaultRun(int64_t now, std::vector<int32_t> relays, const QString& message);
    // "Error 4 writing to relays(will retry).", then the board's own words for the status.
    QString BoardError(int32_t device, uint32_t code, const char* what) const;
    void ShowRelayWriteError(uint32_t code);
    void ShowRelaysInDoubt(QString text);
    void RelaysAnswerAgain();
    TDiagramLayout CurrentDiagramLayout() const;
    QRegion RedrawDiagram();
    void ForgetBackBuffers();
    bool TakeShownVolts(bool running);
    void ShowLatestScanAtOnce();
    bool PaintTimePaint(QEvent* event);
    void ColorEdit(QLineEdit* edit, uint8_t state);
    double* TaggedVolts(const QLineEdit* edit);
    void TakeLimitedText(QLineEdit* edit, std::string& value);
    void DockBottomControls();
    void ApplyStoredPlacement(const TWindowPlacement& placement);

    TMainFormServices FServices;
    bool FDestroyed = false;
    std::optional<TDiagramPicture> FShownDiagram; // what DiagramBitmap holds
    std::optional<TTimingTableTexts> FShownTable; // what TableBitmap holds, made from:
    TSchedule FShownTableSchedule;
    bool FShownTableRunning = false;
    std::optional<int64_t> FVoltsShownAt;
    bool FGoButtonPauses = false;
    std::optional<int> FQuitStatus; // the exit status once every relay is open
    bool FQuitting = false;         // the window closes itself: nothing left to ask
    bool FLeaveRelaysAtSessionEnd = false; // "Close, Leave Relays" was the answer at logout
    bool FPressOffDiagram = false; // the left button went down on a control, not the diagram
    int64_t FRunStartCounter = 0;
    std::optional<std::pair<TRunEndReason, int>> FEndReason; // why the run in progress ends
    bool FHaltedByFault = false;
    bool FRelaysInDoubt = false; // a relay call failed and none has answered since
};

// Recovery opens one relay per second; while a device's confirmation of a write is on its
// way, it asks again at the run tick's pace.
constexpr int RecoverIntervalMs = 1000;
constexpr int RecoverConfirmPollMs = 15;

// The control panel's size, and the client size the window starts with.
constexpr int ControlPanelHeight = 289;
constexpr int ProgressBarHeight = 24;
constexpr int StartClientWidth = 785;
constexpr int StartClientHeight = 513;

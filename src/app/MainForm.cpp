#include "app/MainUnit.h"

#include "app/DoneTimeFormat.h"
#include "app/IniLimit.h"
#include "app/SettingsKey.h"
#include "app/SettingsStore.h"
#include "display/ScanBitmaps.h"
#include "display/TintProgresses.h"
#include "schedule/TheseUtils.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

TMainForm::TMainForm(const TMainFormServices& services, QWidget* parent)
    : QWidget(parent), FServices(services)
{
    setObjectName("MainForm");
    setWindowTitle("Tavenor Kadmor 6");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(true);
    RunEvents.Add(&History);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainForm::IdleRepaint);

    CreateControls();
    connect(CorrectDragTime, &QTimer::timeout, this, &TMainForm::CorrectDragTimeTimer);
    connect(RedetectButton, &QPushButton::clicked, this, &TMainForm::RedetectButtonClick);
    ConnectParameterEntry();
    ConnectRunControl();
    ConnectQuit();
    ConnectTrend();
    FormCreate();
    // The diagram's sizing cursor is the form's; the controls on it keep the arrow.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setCursor(Qt::ArrowCursor);
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::SetTimerEnabled(QTimer* timer, bool enabled)
{
    if (enabled && !timer->isActive())
        timer->start();
    else if (!enabled)
        timer->stop();
}

void TMainForm::FormCreate()
{
    DiagramBitmap = std::make_unique<TScanBitmap>();
    DiagramBitmap->SetBrushColor(clBlack);
    TableBitmap = std::make_unique<TScanBitmap>();
    TableBitmap->SetHeight(TimePaint->height());
    TableBitmap->SetWidth(TimePaint->width());
    OverallProgress = new TTintProgress(this);
    OverallProgress->setObjectName("OverallProgress");
    OverallProgress->SetColor(clBlack);
    DockBottomControls();
    OverallProgress->show();

    CounterFrequency = FServices.Clock.Frequency();
    CounterPeriod = static_cast<float>(1.0 / static_cast<double>(CounterFrequency));
    SettleTicks = CounterFrequency / 2;
    DoneTimeFormat = BuildDoneTimeFormat(QLocale());

    Schedule = TSchedule{};

    resize(StartClientWidth, StartClientHeight);
    setMinimumWidth(width());
    FormResize();

    if (const auto psMax = ReadIniPsMax("Kadmor_6.ini"))
        Schedule.PSMax = Schedule.PSCount = *psMax;

    TWindowPlacement placement;
    TRegistryStore store(FServices.SettingsFile, SettingsKeyName);
    LoadSettings(store, Schedule, placement,
                 [this] { RelaysEdit->setText(QString::number(Schedule.PSCount)); });
    ApplyStoredPlacement(placement);
    FormResize();

    UpdateViewTrackMax();
    ViewTrack->setValue(Schedule.ViewCycles);
    // A stored count the track bar cannot show is taken in as the bar shows it.
    if (Schedule.ViewCycles != ViewTrack->value())
        ViewTrackChange();
    Schedule.ViewSpanSecs = ViewSpanTarget(Schedule);
    UpdateViewLabel();

    RelayTarget = 0xFF;
    RelayState = RelayTarget;

    RepeatEdit->setText(QString::fromStdString(SecsToText(Schedule.RepeatCycleSecs, 2)));
    TotalTimeEdit->setText(QString::fromStdString(SecsToText(Schedule.CountdownTotalSecs, 2)));
    LogTimeEdit->setText(QString::number(Schedule.LogDivisor));
    CustomerEdit->setText(QString::fromStdString(Schedule.CustomerStr));
    RefNumEdit->setText(QString::fromStdString(Schedule.RefNumStr));
    RelaysEdit->setText(QString::number(Schedule.PSCount));
    for (int32_t i = 0; i < Schedule.PSMax; ++i) {
        TargetEdits[i]->setText(QString::fromStdString(FixedToText(Schedule.PS[i].TarV, 2)));
        TargetEdits[i]->setVisible(i < Schedule.PSCount);
        ToleranceEdits[i]->setText(QString::fromStdString(FixedToText(Schedule.PS[i].TolV, 2)));
        ToleranceEdits[i]->setVisible(i < Schedule.PSCount);
    }

    RedetectButton->click();
    SetTimerEnabled(CorrectDragTime, true);
}

// A stored size and position are taken, but a window placed off every screen would be
// lost to the operator: then the window is centred instead.
void TMainForm::ApplyStoredPlacement(const TWindowPlacement& placement)
{
    if (placement.ClientWidth)
        resize(std::clamp(*placement.ClientWidth, minimumWidth(), 16384), height());
    if (placement.ClientHeight)
        resize(width(), std::clamp(*placement.ClientHeight, 0, 16384));

    QRect available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    QPoint position = available.center() - QPoint(width() / 2, height() / 2);
    if (placement.Left && placement.Top) {
        const QPoint stored(*placement.Left, *placement.Top);
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(stored + QPoint(40, 10))) {
                position = stored;
                break;
            }
        }
    }
    move(position);
}

void TMainForm::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    DiagramBitmap.reset();
    TableBitmap.reset();
    TestLog.Close();
}

void TMainForm::FormResize()
{
    DockBottomControls();
    RequestRepaint();
}

void TMainForm::resizeEvent(QResizeEvent*) { FormResize(); }

// Control panel and progress bar along the bottom; the diagram fills the rest.
void TMainForm::DockBottomControls()
{
    const int w = width();
    const int panelTop = height() - ControlPanelHeight;
    ControlPanel->setGeometry(0, panelTop, w, ControlPanelHeight);
    ProcessReportLabel->setGeometry(0, ControlPanelHeight - 64, w, 40);
    USBReportLabel->setGeometry(0, ControlPanelHeight - 24, w, 24);
    if (OverallProgress)
        OverallProgress->setGeometry(0, panelTop - ProgressBarHeight, w, ProgressBarHeight);
}

// Asks for one look at what changed at the next idle moment; requests before it collapse
// into one.
void TMainForm::RequestRepaint()
{
    if (RedrawPolicy != TRedrawPolicy::Nothing)
        DiagramDirty = true;
}

// Runs each time the event loop is about to wait: after the events at hand, and without
// posting an event of its own, which would wake the loop once more on every run tick.
void TMainForm::IdleRepaint()
{
    if (!DiagramDirty)
        return;
    DiagramDirty = false;
    FormPaint();
}

// The events the handlers need beyond the widgets' signals: the paint box's paint, the
// exit handlers when an edit loses the focus, and the count edit's arrow keys.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TimePaint)
        return PaintTimePaint(event);
    // Switching to another application or opening the edit's own menu is no exit.
    if (event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
        && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (watched == RepeatEdit)
            RepeatEditExit();
        else if (watched == TotalTimeEdit)
            TotalTimeEditExit();
        else if (watched == LogTimeEdit)
            LogTimeEditExit();
        else if (watched == RelaysEdit)
            RelaysEditExit();
        else if (auto* edit = qobject_cast<QLineEdit*>(watched))
            VEditExit(edit);
    } else if (event->type() == QEvent::KeyPress && watched == RelaysEdit) {
        return RelaysEditKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Builds the main window's bottom control panel: the helper functions create labels, edits,
 * buttons and timers with a name, geometry and a few fixed settings, and CreateControls places
 * every control at fixed pixel positions inside ControlPanel. The panel starts at the bottom of
 * the starting client area, filled with the palette's button colour, with an 11-pixel font that
 * its children inherit. Volt edits are made per relay up to PSLimit and start hidden, and the four
 * run buttons start disabled. Keyboard focus order is chained explicitly, and the three timers are
 * created but not started.
 */
#include "app/MainUnit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {

// Centred suits captions over a column, CentredBothWays suits status text filling its box, and
// Plain suits captions to the left of an edit.
constexpr Qt::Alignment Centred = Qt::AlignHCenter | Qt::AlignTop;
constexpr Qt::Alignment CentredBothWays = Qt::AlignCenter;
constexpr Qt::Alignment Plain = Qt::AlignLeft | Qt::AlignTop;

// Each widget is created with a parent, so Qt's parent-child tree deletes it and callers keep only
// a plain pointer; only the three column captions pass wordWrap as true.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                  Qt::Alignment alignment, bool wordWrap = false)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setWordWrap(wordWrap);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, QRect geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setTextMargins(0, 0, 0, 0);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // Turned off for every button made here, so none takes on default-button behaviour when it has
    // focus.
    button->setAutoDefault(false);
    return button;
}

QTimer* MakeTimer(QObject* parent, const char* name, int intervalMs, Qt::TimerType type)
{
    // The timer is left stopped: a QTimer does not fire until it is started.
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(intervalMs);
    timer->setTimerType(type);
    return timer;
}

} // namespace

// The controls, their captions and geometry. Positions are relative to ControlPanel,
// which the resize handler docks to the bottom of the window.
void TMainForm::CreateControls()
{
    ControlPanel = new QWidget(this);
    ControlPanel->setObjectName("ControlPanel");
    // The panel's top is 513 - 289 = 224 and its width is the full 785 of the starting client
    // area.
    ControlPanel->setGeometry(0, StartClientHeight - ControlPanelHeight, StartClientWidth, ControlPanelHeight);
    ControlPanel->setAutoFillBackground(true);
    QPalette panelPalette = QApplication::palette();
    // Filling the panel with the Button colour needs autoFillBackground, set above, or the Window
    // role would not be painted.
    panelPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    ControlPanel->setPalette(panelPalette);
    QFont panelFont = ControlPanel->font();
    // A pixel size, not a point size, keeps captions inside the fixed pixel boxes below at any
    // screen density.
    panelFont.setPixelSize(11);
    ControlPanel->setFont(panelFont);
    QWidget* p = ControlPanel;

    // Three caption-and-edit pairs stack at 40-pixel steps, each edit 16 pixels below its caption.
    Label1 = MakeLabel(p, "Label1", {0, 0, 105, 17}, "Repeat Cycle", Centred, true);
    RepeatEdit = MakeEdit(p, "RepeatEdit", {8, 16, 89, 21});
    Label6 = MakeLabel(p, "Label6", {0, 40, 105, 17}, "Overall Time", Centred, true);
    TotalTimeEdit = MakeEdit(p, "TotalTimeEdit", {8, 56, 89, 21});
    Label7 = MakeLabel(p, "Label7", {0, 80, 105, 17}, "Log Every", Centred, true);
    LogTimeEdit = MakeEdit(p, "LogTimeEdit", {8, 96, 89, 21});
    LogCycleLabel = MakeLabel(p, "LogCycleLabel", {0, 120, 105, 17}, "Cycles", Centred);
    Label8 = MakeLabel(p, "Label8", {112, 8, 57, 21}, "Customer", Plain);
    CustomerEdit = MakeEdit(p, "CustomerEdit", {168, 8, 169, 21});
    Label9 = MakeLabel(p, "Label9", {112, 32, 57, 21}, "Ref #", Plain);
    RefNumEdit = MakeEdit(p, "RefNumEdit", {168, 32, 169, 21});
    RedetectButton = MakeButton(p, "RedetectButton", {120, 56, 73, 33}, "Redetect");
    DetectLabel = MakeLabel(p, "DetectLabel", {120, 88, 73, 49}, QString(), CentredBothWays);
    Label2 = MakeLabel(p, "Label2", {216, 96, 57, 25}, "Relays", Centred);
    RelaysEdit = MakeEdit(p, "RelaysEdit", {224, 72, 25, 24});
    // The up and down buttons are 12 pixels high each and together span y 72 to 96, the height of
    // RelaysEdit beside them.
    RelaysUpButton = MakeButton(p, "RelaysUpButton", {248, 72, 17, 12}, "/\\");
    RelaysDnButton = MakeButton(p, "RelaysDnButton", {248, 84, 17, 12}, "\\/");

    TimePaint = new QWidget(p);
    TimePaint->setObjectName("TimePaint");
    TimePaint->setGeometry(272, 72, 321, 145);
    // Its back buffer covers it whole, so the panel beneath need not be painted first.
    TimePaint->setAttribute(Qt::WA_OpaquePaintEvent);

    ViewLabel = MakeLabel(p, "ViewLabel", {344, 8, 153, 17}, QString(), Centred);
    ViewTrack = new QSlider(Qt::Horizontal, p);
    ViewTrack->setObjectName("ViewTrack");
    ViewTrack->setGeometry(344, 24, 153, 25);
    // The slider starts at 1, with a tick mark at every whole step.
    ViewTrack->setRange(1, 10);
    ViewTrack->setValue(1);
    ViewTrack->setTickPosition(QSlider::TicksBelow);
    ViewTrack->setTickInterval(1);

    DonePanel = new QWidget(p);
    DonePanel->setObjectName("DonePanel");
    DonePanel->setGeometry(504, 0, 193, 49);
    DonePanel->hide();
    // A done time with its date must fit the panel's 193 pixels in any locale.
    QFont doneFont = panelFont;
    doneFont.setStretch(QFont::Condensed);
    DonePanel->setFont(doneFont);
    CountdownLabel = MakeLabel(DonePanel, "CountdownLabel", {0, 0, 193, 17}, QString(), Centred);
    DoneCycleLabel = MakeLabel(DonePanel, "DoneCycleLabel", {0, 16, 193, 17}, QString(), Centred);
    DoneAllLabel = MakeLabel(DonePanel, "DoneAllLabel", {0, 32, 193, 17}, QString(), Centred);
    CompletedLabel = MakeLabel(p, "CompletedLabel", {504, 48, 193, 17}, QString(), Centred);

    Label4 = MakeLabel(p, "Label4", {600, 72, 41, 17}, "Tar. V", Centred);
    Label5 = MakeLabel(p, "Label5", {648, 72, 41, 17}, "Tol. V", Centred);
    // For relay i the pair sits at y = 88 + 16 * i, so relay 2's edits start at 120.
    for (int i = 0; i < PSLimit; ++i) {
        TargetEdits[i] = MakeEdit(p, QString("VTarEdit%1").arg(i), {600, 88 + 16 * i, 41, 16});
        // The Tag property tells the edits apart: a target edit holds i, and a tolerance edit
        // holds 256 + i, so 259 is relay 3's tolerance.
        TargetEdits[i]->setProperty("Tag", i);
        TargetEdits[i]->hide();
        ToleranceEdits[i] = MakeEdit(p, QString("VTolEdit%1").arg(i), {648, 88 + 16 * i, 41, 16});
        ToleranceEdits[i]->setProperty("Tag", 256 + i);
        ToleranceEdits[i]->hide();
    }

    GoButton = MakeButton(p, "GoButton", {704, 8, 73, 25}, "Start");
    StopButton = MakeButton(p, "StopButton", {704, 40, 73, 25}, "End");
    ResetButton = MakeButton(p, "ResetButton", {704, 72, 73, 25}, "Reset");
    ResetButton->setToolTip("Reset overall countdown and clear fault.");
    ResumeButton = MakeButton(p, "ResumeButton", {704, 104, 73, 25}, "Resume");
    ResumeButton->setToolTip("Resume overall countdown and clear fault.");
    // The four run buttons start disabled, while Trend, made after this loop, stays enabled.
    for (QPushButton* b : {GoButton, StopButton, ResetButton, ResumeButton})
        b->setEnabled(false);
    TrendButton = MakeButton(p, "TrendButton", {704, 136, 73, 25}, "Trend");
    TrendButton->setToolTip("Show the volts of this run over time (Ctrl+T).");

    // The two report lines fill the bottom of the panel: the first spans y 225 to 265 and the
    // second spans 265 to 289.
    ProcessReportLabel = MakeLabel(p, "ProcessReportLabel", {0, ControlPanelHeight - 64, StartClientWidth, 40},
                                   "Drag the rise and fall lines to adjust them.", CentredBothWays);
    USBReportLabel = MakeLabel(p, "USBReportLabel", {0, ControlPanelHeight - 24, StartClientWidth, 24}, QString(),
                               CentredBothWays);

    QWidget* order[] = {RepeatEdit, TotalTimeEdit, LogTimeEdit, CustomerEdit, RefNumEdit, ViewTrack,
                        RedetectButton, RelaysEdit, RelaysUpButton, RelaysDnButton};
    // Each setTabOrder call puts its second widget right after its first, so chaining neighbouring
    // pairs gives focus the array's order.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    QWidget* previous = RelaysDnButton;
    // After the relay buttons, focus visits each relay's target edit and then its tolerance edit;
    // while hidden, these edits cannot take focus.
    for (int i = 0; i < PSLimit; ++i) {
        setTabOrder(previous, TargetEdits[i]);
        setTabOrder(TargetEdits[i], ToleranceEdits[i]);
        previous = ToleranceEdits[i];
    }
    // The casts give the initializer list a single element type, QWidget*.
    for (QWidget* w : {static_cast<QWidget*>(GoButton), static_cast<QWidget*>(StopButton),
                       static_cast<QWidget*>(ResetButton), static_cast<QWidget*>(ResumeButton),
                       static_cast<QWidget*>(TrendButton)}) {
        setTabOrder(previous, w);
        previous = w;
    }

    // The timers belong to the form, not the panel. The 15 ms TestTime tick uses a precise timer,
    // and recovery's one-second step uses a coarse one.
    CorrectDragTime = MakeTimer(this, "CorrectDragTime", 1, Qt::PreciseTimer);
    TestTime = MakeTimer(this, "TestTime", 15, Qt::PreciseTimer);
    RecoverTime = MakeTimer(this, "RecoverTime", RecoverIntervalMs, Qt::CoarseTimer);
}

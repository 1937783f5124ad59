/*
 * Shows the trend in a top-level window: TTrendCanvas paints it and passes mouse input to its
 * TTrendWindow, which owns the view, the mode buttons and two timers. While the window is shown,
 * Poll runs once a second, works out the view at the present, and asks for a redraw only when the
 * view or the stamp of what the picture depends on has changed. Redraw records that stamp and
 * schedules a paint, and paintEvent reads the window's current view. Moves and resizes are
 * reported through PlacementChanged once the window has been still for a second, and again when it
 * is hidden.
 */
#include "trend/TrendWindow.h"

#include "trend/TrendLayout.h"
#include "trend/TrendPainter.h"

#include "display/ScanBitmaps.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// How often the window looks whether the picture changed; it redraws only if it did.
// Once a second keeps an open trend under half a percent of a core while it follows.
constexpr int PollMs = 1000;
// One notch of the wheel zooms by this factor.
constexpr double WheelZoom = 0.8;

} // namespace

// The painted part: the strips and the time axis.
class TTrendCanvas : public QWidget {
public:
    // The canvas keeps references to the history and the window, so both must outlive it; the
    // window is its parent.
    TTrendCanvas(const TReadingsHistory& history, TTrendWindow& window)
        : QWidget(&window), FHistory(history), FWindow(window)
    {
        // Mouse tracking delivers moves without a button pressed, which the fault tooltips need.
        setMouseTracking(true);
        // Opaque painting fits because both branches of paintEvent fill the whole widget first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(200, 120);
    }

    // Where the parts lie in the widget's logical pixels, as the mouse reports them.
    TTrendLayout Layout() const { return TrendLayout(size(), FHistory.Relays()); }
    // Where they lie in the pixels drawn.
    TTrendLayout DrawnLayout() const
    {
        const qreal ratio = devicePixelRatioF();
        return TrendLayout(QSize(DevicePixels(width(), ratio), DevicePixels(height(), ratio)), FHistory.Relays(),
                           ratio);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const TTrendView& view = FWindow.View();
        if (!FHistory.HasRun()) {
            p.fillRect(rect(), TrendBackground);
            p.setPen(TrendLabelText);
            p.drawText(rect(), Qt::AlignCenter, "The trend shows once a run has started.");
            return;
        }
        // Drawn in the screen's pixels: one history column per device pixel, lines one
        // device pixel wide, the text at the screen's resolution.
        const qreal ratio = devicePixelRatioF();
        // The 1 / ratio transform lets DrawTrend work in device pixels while the painter maps them
        // back to the widget's logical pixels; the font is scaled by the ratio in turn, so text
        // keeps its size on the screen.
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        QFont text = font();
        // A font set in pixels has a pixel size; otherwise it is set in points, and each kind is
        // scaled in its own unit.
        if (text.pixelSize() > 0)
            text.setPixelSize(static_cast<int>(std::lround(text.pixelSize() * ratio)));
        else
            text.setPointSizeF(text.pointSizeF() * ratio);
        p.setFont(text);
        DrawTrend(p, DrawnLayout(), FHistory, view.From, view.To);
    }


    void wheelEvent(QWheelEvent* event) override
    {
        // angleDelta counts eighths of a degree, 120 to a notch. One notch forward gives 0.8 (zoom
        // in), one back gives 1 / 0.8 = 1.25, and partial notches give fractional powers.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            FWindow.ZoomAt(static_cast<int>(event->position().x()), std::pow(WheelZoom, notches));
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Remembers where the left-button drag starts.
        if (event->button() == Qt::LeftButton)
            FDragX = static_cast<int>(event->position().x());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        if (event->buttons() & Qt::LeftButton) {
            // Dragging right gives a negative dx, which shows earlier times, so the picture moves
            // with the pointer; FDragX is reset on each move so the steps don't add up twice.
            FWindow.PanByPixels(FDragX - at.x());
            FDragX = at.x();
            return;
        }
        const TTrendView& view = FWindow.View();
        // Mouse positions are logical pixels, so the hit test uses Layout() and not DrawnLayout().
        const auto fault = FaultAt(at, Layout(), FHistory.Marks(), view.From, view.To);
        if (fault)
            QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(fault->Message), this);
        else
            QToolTip::hideText();
    }

private:
    const TReadingsHistory& FHistory;
    TTrendWindow& FWindow;
    int FDragX = 0;
};

// Each button's id is its TTrendMode value, so idClicked casts straight back. Free has no button.
TTrendWindow::TTrendWindow(const TReadingsHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), FHistory(history)
{
    setObjectName("TrendWindow");
    setWindowTitle("Volt Trend");
    resize(800, 560);

    auto* buttons = new QHBoxLayout;
    FModes = new QButtonGroup(this);
    const std::pair<TTrendMode, const char*> modes[] = {{TTrendMode::LastMinute, "Last minute"},
                                                        {TTrendMode::CurrentCycle, "Current cycle"},
                                                        {TTrendMode::WholeRun, "Whole run"}};
    for (const auto& [mode, caption] : modes) {
        auto* button = new QPushButton(caption, this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        FModes->addButton(button, static_cast<int>(mode));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(FModes, &QButtonGroup::idClicked, this, [this](int id) { SetMode(static_cast<TTrendMode>(id)); });

    FCanvas = new TTrendCanvas(history, *this);
    FCanvas->setObjectName("TrendCanvas");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(FCanvas, 1);

    FPoll = new QTimer(this);
    FPoll->setInterval(PollMs);
    connect(FPoll, &QTimer::timeout, this, &TTrendWindow::Poll);
    // The single-shot timer restarts on every move and resize, so PlacementChanged fires once, a
    // second after the last of them.
    FPlacementSettle = new QTimer(this);
    FPlacementSettle->setSingleShot(true);
    FPlacementSettle->setInterval(1000);
    connect(FPlacementSettle, &QTimer::timeout, this, [this] {
        if (PlacementChanged)
            PlacementChanged(frameGeometry(), size());
    });

    // Starts in the view's default mode, worked out at the present.
    FView = NamedView(FView.Mode, Now());
    UpdateModeButtons();
}

TTrendNow TTrendWindow::Now() const
{
    // Before any run the cycle length falls back to 60 s.
    return {FHistory.LatestSecs(), FHistory.CycleStartSecs(),
            FHistory.HasRun() ? static_cast<double>(FHistory.Schedule().RepeatCycleSecs) : TrendLastMinuteSecs};
}

int32_t TTrendWindow::PlotColumns() const
{
    // One history column per device pixel, so the column count comes from the drawn layout.
    return FCanvas->DrawnLayout().Plot.width();
}

TTrendWindow::TStamp TTrendWindow::Stamp() const
{
    // A present beyond either edge changes nothing on the screen as it moves on.
    const int32_t columns = PlotColumns();
    const int32_t present = std::clamp(TimeToColumn(FHistory.LatestSecs(), FView.From, FView.To, columns), -1, columns);
    // Run number, mark count and whether the run has ended complete the stamp; a change in any of
    // them means a redraw.
    return {FHistory.RunNumber(), present, FHistory.Marks().size(), FHistory.End().has_value()};
}

void TTrendWindow::SetMode(TTrendMode mode)
{
    SetView(NamedView(mode, Now()));
}

void TTrendWindow::Poll()
{
    // A free view from an earlier run would show stale times; named views are worked out afresh by
    // ViewAtPresent in any case.
    if (FHistory.RunNumber() != FDrawn.Run && FView.Mode == TTrendMode::Free)
        FView = NamedView(TTrendMode::CurrentCycle, Now()); // a new run starts in a named view
    const TTrendView view = ViewAtPresent(FView, Now(), PlotColumns());
    // Follows is not compared; a moved view or a new mode goes through SetView, which redraws, so
    // the stamp check is skipped.
    if (view.From != FView.From || view.To != FView.To || view.Mode != FView.Mode) {
        SetView(view);
        return;
    }
    if (!(Stamp() == FDrawn))
        Redraw();
}

void TTrendWindow::ZoomAt(int x, double factor)
{
    const TTrendLayout l = FCanvas->Layout();
    // The column may lie outside the plot; ZoomView clamps the anchor to the view.
    const int32_t column = x - l.Plot.left();
    SetView(ZoomView(FView, ColumnToTime(column, FView.From, FView.To, l.Plot.width()), factor, Now()));
}

void TTrendWindow::PanByPixels(int dx)
{
    // The view's seconds per logical pixel times dx: a 60 s view over 600 pixels panned by 10
    // moves 1 s later.
    SetView(PanView(FView, (FView.To - FView.From) * dx / std::max(FCanvas->Layout().Plot.width(), 1), Now()));
}

void TTrendWindow::SetView(const TTrendView& view)
{
    FView = view;
    UpdateModeButtons();
    Redraw();
}

void TTrendWindow::Redraw()
{
    // The stamp is taken when the redraw is asked for, so the next Poll compares against it;
    // update() only schedules a paint.
    FDrawn = Stamp();
    ++FRedraws;
    FCanvas->update();
}

void TTrendWindow::UpdateModeButtons()
{
    // An exclusive group won't let its checked button be unchecked, so exclusivity is dropped
    // while every button is set, which lets a Free view leave all of them unchecked.
    FModes->setExclusive(false);
    for (QAbstractButton* button : FModes->buttons())
        button->setChecked(FModes->id(button) == static_cast<int>(FView.Mode));
    FModes->setExclusive(true);
}

void TTrendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Polls at once so a window shown again catches up with the present before the first tick.
    Poll();
    FPoll->start();
}

void TTrendWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FPoll->stop();
    FPlacementSettle->stop();
    // Placement is reported only when the application hides the window, not when the window system
    // does.
    if (PlacementChanged && !event->spontaneous())
        PlacementChanged(frameGeometry(), size());
}

void TTrendWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Moves and resizes while hidden don't start the timer.
    if (isVisible())
        FPlacementSettle->start();
}

void TTrendWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        FPlacementSettle->start();
}

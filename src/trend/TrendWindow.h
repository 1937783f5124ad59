#pragma once

#include "history/ReadingsHistory.h"
#include "trend/TrendView.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QButtonGroup;
class QTimer;
class TTrendCanvas;

// "Volt Trend": the readings history of the latest run, one strip per relay in use, with
// views for the last minute, the current cycle and the whole run, mouse-wheel zoom and
// drag to pan. It reads the history on the window's thread and redraws only when what it
// shows changed: a new pixel column of the present, a mark, a view change or a new run,
// checked once a second, never on every scan, and not at all while hidden.
class TTrendWindow : public QWidget {
public:
    explicit TTrendWindow(const TReadingsHistory& history, QWidget* parent = nullptr);

    // Called a second after the operator moved or resized the window, and when it is hidden.
    std::function<void(const QRect& frame, QSize client)> PlacementChanged;

    const TTrendView& View() const { return FView; }
    void SetMode(TTrendMode mode);
    // Follows the present as the history grows; the poll timer calls it.
    void Poll();
    // The redraws asked for since the window was created.
    uint64_t Redraws() const { return FRedraws; }

    // Zooms and pans as the wheel and the mouse do, with the pointer at canvas column x
    // (logical pixels).
    void ZoomAt(int x, double factor);
    void PanByPixels(int dx);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TTrendNow Now() const;
    int32_t PlotColumns() const;
    void SetView(const TTrendView& view);
    void Redraw();
    void UpdateModeButtons();

    // What the picture depends on, apart from the view: a change asks for a redraw.
    struct TStamp {
        uint64_t Run = 0;
        int32_t PresentColumn = 0;
        size_t Marks = 0;
        bool Ended = false;
        bool operator==(const TStamp&) const = default;
    };
    TStamp Stamp() const;

    const TReadingsHistory& FHistory;
    TTrendView FView;
    TStamp FDrawn;
    uint64_t FRedraws = 0;
    TTrendCanvas* FCanvas = nullptr;
    QButtonGroup* FModes = nullptr;
    QTimer* FPoll = nullptr;
    QTimer* FPlacementSettle = nullptr;
};

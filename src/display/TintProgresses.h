#pragma once

#include "platform/TColor.h"

#include <QWidget>
#include <array>
#include <cstdint>

class QPainter;

// The side the filled part grows from is the opposite one: toRight fills from the left edge.
enum TOrientation { toUp, toDown, toLeft, toRight };

// a mixed with b, x being b's weight, channel by channel with ties to even; only the low
// 8 bits of each mixed channel are kept, so weights outside 0..1 wrap rather than clamp.
// A weight that is not a finite number gives 0 channels.
TColor BlendColor(TColor a, TColor b, float x);

// A progress bar that draws itself: a background in Color(), BorderWidth rings of a sunken
// border, and the filled part shaded across its thickness from Tint through white, back to
// the tint and down to a third of its brightness, which gives it a rounded look.
// Every effective property write asks for a repaint; a write of the present value does not.
class TTintProgress : public QWidget {
    Q_OBJECT

public:
    explicit TTintProgress(QWidget* owner = nullptr);

    int32_t Min() const { return FMin; }
    int32_t Max() const { return FMax; }
    TOrientation Orientation() const { return FOrientation; }
    int32_t Position() const { return FPosition; }
    int32_t BorderWidth() const { return FBorderWidth; }
    // Always a plain colour: a system colour is resolved when written.
    TColor Tint() const { return FShades[2]; }
    // The background. Until SetColor is called it follows the parent's colour (the Window
    // role of the palette, which Qt hands down from the parent).
    TColor Color() const;

    // Min and Max leave Position as it is; a Position outside them draws as empty or full.
    void SetMin(int32_t value);
    void SetMax(int32_t value);
    void SetOrientation(TOrientation value);
    // Clamped to Min first, then to Max.
    void SetPosition(int32_t value);
    void SetBorderWidth(int32_t value);
    void SetTint(TColor value);
    void SetColor(TColor value);

    // Draws the whole bar in its own coordinates onto canvas; paintEvent calls it. A filled
    // part one pixel thick shows the tint, as the first line of a thicker one does. Sizes,
    // the border's rings and the shaded lines count the canvas device's pixels, so on a
    // scaled screen BorderWidth rings are each one screen pixel wide. The canvas must paint
    // in the bar's coordinates, unscaled but for the device's ratio.
    void Paint(QPainter& canvas) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor ShadeOfLine(int64_t c, int64_t n) const;
    void PaintPixels(QPainter& canvas, int32_t w, int32_t h) const;

    int32_t FMin = 0;
    int32_t FMax = 100;
    TOrientation FOrientation = toRight;
    int32_t FPosition = 0;
    int32_t FBorderWidth = 1;
    std::array<TColor, 5> FShades{};
    bool FShadesBuilt = false;
    bool FParentColor = true;
    TColor FColor = clBlack;
};

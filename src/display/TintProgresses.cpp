#include "display/TintProgresses.h"

#include "display/Colors.h"
#include "display/ScanBitmaps.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace {

// The low 8 bits of a whole number held in a double, as its two's complement would have.
TColor LowByte(double whole)
{
    if (!std::isfinite(whole))
        return 0;
    double low = std::fmod(whole, 256.0);
    if (low < 0)
        low += 256.0;
    return static_cast<TColor>(low);
}

// (num / den) rounded to the nearest integer, ties to even; num >= 0, den > 0.
int64_t RoundedQuotient(int64_t num, int64_t den)
{
    const int64_t q = num / den;
    const int64_t twiceRem = 2 * (num % den);
    if (twiceRem > den || (twiceRem == den && q % 2 != 0))
        return q + 1;
    return q;
}

// Fills the pixels left..right-1 x top..bottom-1 that lie within width x height. An
// empty or reversed range fills nothing.
void FillSpan(QPainter& canvas, int32_t width, int32_t height, int64_t left, int64_t top, int64_t right,
              int64_t bottom, const QColor& color)
{
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, width);
    bottom = std::min<int64_t>(bottom, height);
    if (right > left && bottom > top)
        canvas.fillRect(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                              static_cast<int>(bottom - top)),
                        color);
}

} // namespace

TColor BlendColor(TColor a, TColor b, float x)
{
    const float w = 1.0f - x;
    TColor result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double mixed = static_cast<double>((a >> shift) & 0xFFu) * static_cast<double>(w)
            + static_cast<double>((b >> shift) & 0xFFu) * static_cast<double>(x);
        result |= LowByte(std::nearbyint(mixed)) << shift;
    }
    return result;
}

TTintProgress::TTintProgress(QWidget* owner) : QWidget(owner)
{
    // Paint covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(150, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    SetTint(clBlue);
}

TColor TTintProgress::Color() const
{
    return FParentColor ? FromQColor(palette().color(QPalette::Window)) : FColor;
}

void TTintProgress::SetMin(int32_t value)
{
    if (value == FMin)
        return;
    FMin = value;
    update();
}

void TTintProgress::SetMax(int32_t value)
{
    if (value == FMax)
        return;
    FMax = value;
    update();
}

void TTintProgress::SetOrientation(TOrientation value)
{
    if (value == FOrientation)
        return;
    FOrientation = value;
    update();
}

void TTintProgress::SetPosition(int32_t value)
{
    if (value < FMin)
        value = FMin;
    else if (value > FMax)
        value = FMax;
    if (value == FPosition)
        return;
    FPosition = value;
    update();
}

void TTintProgress::SetBorderWidth(int32_t value)
{
    if (value == FBorderWidth)
        return;
    FBorderWidth = value;
    update();
}

void TTintProgress::SetTint(TColor value)
{
    value = ResolveSystemColor(value);
    if (FShadesBuilt && value == Tint())
        return;
    FShades = {value, clWhite, value, BlendColor(value, clBlack, 0.33333334f),
               BlendColor(value, clBlack, 0.6666667f)};
    FShadesBuilt = true;
    update();
}

void TTintProgress::SetColor(TColor value)
{
    if (value == Color())
        return;
    FColor = value;
    FParentColor = false;
    update();
}

TColor TTintProgress::ShadeOfLine(int64_t c, int64_t n) const
{
    // A single line has no thickness to shade across; it shows the tint.
    if (n == 0)
        return FShades[0];
    const float t = static_cast<float>(4.0 * static_cast<double>(c) / static_cast<double>(n));
    const float whole = std::floor(t);
    const float f = t - whole;
    const auto i = static_cast<size_t>(whole);
    return f == 0.0f ? FShades[i] : BlendColor(FShades[i], FShades[i + 1], f);
}

void TTintProgress::Paint(QPainter& canvas) const
{
    // Drawn in the device's own pixels: on a scaled screen the rings stay one pixel of the
    // screen wide and the shading has a line per device row.
    // The painter's own scale, not the widget's: a render into an image of another density
    // (a grab, a test) gets that image's pixels.
    const qreal ratio = canvas.deviceTransform().m11();
    const int32_t w = DevicePixels(width(), ratio);
    const int32_t h = DevicePixels(height(), ratio);
    const QTransform logical = canvas.worldTransform();
    if (ratio != 1)
        canvas.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio), true);
    PaintPixels(canvas, w, h);
    canvas.setWorldTransform(logical);
}

void TTintProgress::PaintPixels(QPainter& canvas, int32_t w, int32_t h) const
{
    canvas.fillRect(QRect(0, 0, w, h), ToQColor(Color()));

    const QColor shadow = ToQColor(clBtnShadow);
    const QColor highlight = ToQColor(clBtnHighlight);
    const QColor face = ToQColor(clBtnFace);
    // Rings from the smaller side inwards lie wholly outside the control.
    const int32_t rings = std::clamp(FBorderWidth, 0, std::min(w, h));
    for (int64_t k = 0; k < rings; ++k) {
        const int64_t left = k;
        const int64_t top = k;
        const int64_t right = w - 1 - k;
        const int64_t bottom = h - 1 - k;
        FillSpan(canvas, w, h, left, top, right, top + 1, shadow);
        FillSpan(canvas, w, h, left, top + 1, left + 1, bottom, shadow);
        FillSpan(canvas, w, h, right, top + 1, right + 1, bottom, highlight);
        FillSpan(canvas, w, h, left + 1, bottom, right + 1, bottom + 1, highlight);
        FillSpan(canvas, w, h, left, bottom, left + 1, bottom + 1, face);
        FillSpan(canvas, w, h, right, top, right + 1, top + 1, face);
    }

    const int64_t inset = std::max(FBorderWidth, 0);
    int64_t left = inset;
    int64_t top = inset;
    int64_t right = w - inset;
    int64_t bottom = h - inset;
    const bool alongX = FOrientation == toLeft || FOrientation == toRight;

    if (FPosition <= FMin)
        return;
    if (FPosition < FMax) {
        const int64_t extent = alongX ? right - left : bottom - top;
        if (extent <= 0)
            return;
        // Min < Position < Max here, so the span is positive and the product fits 64 bits.
        int64_t filled = RoundedQuotient((int64_t{FPosition} - FMin) * extent, int64_t{FMax} - FMin);
        if (filled == 0)
            filled = 1;
        else if (filled == extent)
            filled = extent - 1;
        switch (FOrientation) {
        case toRight: right = left + filled; break;
        case toLeft: left = right - filled; break;
        case toDown: bottom = top + filled; break;
        case toUp: top = bottom - filled; break;
        }
    }

    const int64_t n = alongX ? bottom - top - 1 : right - left - 1;
    for (int64_t c = 0; c <= n; ++c) {
        const QColor shade = ToQColor(ShadeOfLine(c, n));
        if (alongX)
            FillSpan(canvas, w, h, left, top + c, right, top + c + 1, shade);
        else
            FillSpan(canvas, w, h, left + c, top, left + c + 1, bottom, shade);
    }
}

void TTintProgress::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    Paint(canvas);
}

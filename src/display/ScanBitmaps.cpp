#include "display/ScanBitmaps.h"

#include "display/Colors.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

int32_t DevicePixels(int32_t logical, qreal ratio)
{
    // A hair below a whole number still counts as it: 1.1 × 10 is not 12 pixels.
    return static_cast<int32_t>(std::ceil(static_cast<double>(logical) * ratio - 1e-6));
}

QRegion LogicalArea(const QRegion& device, qreal ratio)
{
    if (ratio == 1)
        return device;
    QRegion logical;
    for (const QRect& r : device) {
        const auto left = static_cast<int>(std::floor(r.left() / ratio));
        const auto top = static_cast<int>(std::floor(r.top() / ratio));
        const auto right = static_cast<int>(std::ceil((r.right() + 1) / ratio));
        const auto bottom = static_cast<int>(std::ceil((r.bottom() + 1) / ratio));
        logical += QRect(left, top, right - left, bottom - top);
    }
    return logical;
}

void TScanBitmap::SetWidth(int32_t width) { SetSize(width, FHeight); }

void TScanBitmap::SetHeight(int32_t height) { SetSize(FWidth, height); }

void TScanBitmap::SetSize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    QImage image;
    if (width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull())
            throw Exception("A bitmap of " + std::to_string(width) + " x " + std::to_string(height)
                            + " pixels cannot be created.");
        image.setDevicePixelRatio(FRatio);
        image.fill(ColorToPixel(FBrushColor));
        if (!FImage.isNull()) {
            const size_t rowBytes = static_cast<size_t>(std::min(width, FWidth)) * sizeof(uint32_t);
            for (int32_t y = 0; y < std::min(height, FHeight); ++y)
                std::memcpy(image.scanLine(y), FImage.constScanLine(y), rowBytes);
        }
    }
    EndCanvas();
    FImage = std::move(image);
    FWidth = width;
    FHeight = height;
    DropScanLines();
}

void TScanBitmap::SetDevicePixelRatio(qreal ratio)
{
    if (ratio == FRatio)
        return;
    EndCanvas();
    FRatio = ratio;
    if (!FImage.isNull())
        FImage.setDevicePixelRatio(ratio);
}

void TScanBitmap::SetBrushColor(TColor color)
{
    FBrushColor = color;
    if (FPainter.isActive())
        FPainter.setBrush(ToQColor(color));
}

QPainter& TScanBitmap::Canvas()
{
    // An empty bitmap has no image to paint on; its painter stays inactive and ignores
    // drawing, as a 0 x 0 canvas would.
    if (!FPainter.isActive() && !FImage.isNull()) {
        FPainter.begin(&FImage);
        FPainter.setBrush(ToQColor(FBrushColor));
    }
    return FPainter;
}

void TScanBitmap::EndCanvas()
{
    if (FPainter.isActive())
        FPainter.end();
}

void TScanBitmap::FillRect(const QRect& r)
{
    // Straight into the rows: a painter would have to undo the canvas's logical scale
    // first, and a scaled painter fills far slower than a plain one.
    const QRect area = r & QRect(0, 0, FWidth, FHeight);
    if (area.isEmpty())
        return;
    const uint32_t pixel = ColorToPixel(FBrushColor);
    for (int32_t y = area.top(); y <= area.bottom(); ++y) {
        uint32_t* row = PixelPtr(area.left(), y);
        std::fill(row, row + area.width(), pixel);
    }
}

const QImage& TScanBitmap::Image()
{
    // The caller may keep a copy; a painter still active would then draw into it.
    EndCanvas();
    return FImage;
}

uint32_t TScanBitmap::GetPixel(int32_t x, int32_t y) { return *CheckedPixelPtr(x, y) & 0xFFFFFFu; }

void TScanBitmap::SetPixel(int32_t x, int32_t y, uint32_t value) { *CheckedPixelPtr(x, y) = value; }

uint32_t* TScanBitmap::PixelPtr(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return nullptr;
    // Besides a change of height, a copy of the image handed out by Image(), or a painter
    // begun while such a copy lived, can leave the bitmap on pixel memory other than the
    // one the cached rows point into.
    if (FScanLines.size() != static_cast<size_t>(FHeight) || FImage.constBits() != FScanBase
        || !FImage.isDetached()) {
        FScanLines.assign(static_cast<size_t>(FHeight), nullptr);
        FScanBase = FImage.bits(); // detaches a shared image, so its rows are the bitmap's alone
    }
    uint32_t*& row = FScanLines[static_cast<size_t>(y)];
    if (!row)
        row = reinterpret_cast<uint32_t*>(FImage.scanLine(y));
    return row + x;
}

uint32_t* TScanBitmap::CheckedPixelPtr(int32_t x, int32_t y)
{
    if (uint32_t* p = PixelPtr(x, y))
        return p;
    throw Exception("Pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is off the bitmap.");
}

void TScanBitmap::DropScanLines()
{
    FScanLines.clear();
    FScanBase = nullptr;
}

#pragma once

#include "platform/TColor.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <vector>

// The device pixels that cover logical pixels at a ratio: every pixel a widget of that
// size may show, partly covered ones included.
int32_t DevicePixels(int32_t logical, qreal ratio);
// The logical pixels that cover an area of device pixels, for asking a widget to repaint it.
QRegion LogicalArea(const QRegion& device, qreal ratio);

// An off-screen bitmap fixed to 32 bits per pixel (bytes blue, green, red, unused), drawn
// on through a QPainter canvas and read or written pixel by pixel through a cache of row
// addresses. The back buffers of the diagram and of the timing table are of this class.
//
// The canvas: Canvas() begins a painter on the image the first time it is asked for and
// keeps it active, with its brush in BrushColor(), until the bitmap is resized, its image
// is handed out by Image(), EndCanvas() is called or the bitmap dies. A painter must never
// be active while its image is reallocated or shared, so ask for Canvas() afresh after any
// of these rather than keeping the reference. Pixel access and painting may be mixed.
//
// The pixel format cannot be changed: PixelPtr counts 4 bytes per pixel, so any other
// format would put its addresses outside the rows.
//
// Sizes and pixel coordinates count device pixels. On a screen scaled above 100 % the
// owner sizes the bitmap in device pixels (DevicePixels) and gives it the screen's ratio:
// the canvas then paints in logical coordinates, text at the screen's resolution, and the
// image is copied onto a widget at its logical size, one bitmap pixel per screen pixel.
class TScanBitmap {
public:
    TScanBitmap() = default;
    virtual ~TScanBitmap() = default;
    TScanBitmap(const TScanBitmap&) = delete;
    TScanBitmap& operator=(const TScanBitmap&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Resizing keeps the pixels of the overlap with the old size and fills the new ones
    // with the brush colour, so height 0 followed by the wanted size gives a bitmap filled
    // entirely with the brush. Negative sizes count as 0. A size whose pixel memory cannot
    // be had raises Exception and leaves the bitmap as it was.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetSize(int32_t width, int32_t height);

    // Device pixels per logical pixel; 1 unless set. Ends the canvas when it changes.
    qreal DevicePixelRatio() const { return FRatio; }
    void SetDevicePixelRatio(qreal ratio);

    // The canvas brush: fills rectangles and the pixels a resize adds. May be a system colour.
    TColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(TColor color);

    QPainter& Canvas();
    void EndCanvas();
    // Fills r, in device pixels, with the brush colour.
    void FillRect(const QRect& r);

    // The pixels, for block copies onto a widget. Ends the canvas. A null image while
    // either side is 0.
    const QImage& Image();

    // The pixel's word with its top byte cleared. Raises Exception off the bitmap.
    virtual uint32_t GetPixel(int32_t x, int32_t y);
    // Stores value, top byte included. Raises Exception off the bitmap.
    virtual void SetPixel(int32_t x, int32_t y, uint32_t value);
    // The address of the pixel's word in the bitmap's current pixel memory, or nullptr
    // off the bitmap.
    virtual uint32_t* PixelPtr(int32_t x, int32_t y);
    // As PixelPtr, but raises Exception "Pixel (x,y) is off the bitmap." instead of
    // giving nullptr.
    virtual uint32_t* CheckedPixelPtr(int32_t x, int32_t y);

private:
    void DropScanLines();

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    qreal FRatio = 1;
    TColor FBrushColor = clWhite;
    // Declared before the painter, so that the painter ends before its image goes.
    QImage FImage;
    QPainter FPainter;
    // Row addresses, nullptr until asked for; valid only for the pixel memory at
    // FScanBase, which the bitmap must hold alone.
    std::vector<uint32_t*> FScanLines;
    const uchar* FScanBase = nullptr;
};

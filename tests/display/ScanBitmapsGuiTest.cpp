// The 32-bit back buffer: which coordinates are on it, what its pixel words hold, how a
// resize fills it, and that a row address it serves always lies in the pixel memory it
// holds now, whatever replaced or shared that memory since the row was first asked for.
#include "display/ScanBitmaps.h"

#include "display/Colors.h"
#include "platform/Exception.h"

#include <QImage>
#include <climits>
#include <gtest/gtest.h>

namespace {

// The address of (x, y) in the image the bitmap holds at this moment.
const uint32_t* CurrentAddress(TScanBitmap& bitmap, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(bitmap.Image().constScanLine(y)) + x;
}

TEST(TScanBitmapTest, StartsEmptyAndThirtyTwoBit)
{
    TScanBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.PixelPtr(0, 0), nullptr);
    bitmap.SetSize(2, 2);
    EXPECT_EQ(bitmap.Image().format(), QImage::Format_RGB32);
}

TEST(TScanBitmapTest, OnlyPixelsInsideAreOnTheBitmap)
{
    const struct {
        int32_t Width, Height, X, Y;
        bool On;
    } cases[] = {
        {7, 5, 0, 0, true},         {7, 5, 6, 4, true},          {7, 5, 7, 0, false},
        {7, 5, 0, 5, false},        {7, 5, -1, 0, false},        {7, 5, 0, -1, false},
        {7, 5, INT_MIN, INT_MAX, false}, {0, 5, 0, 0, false},    {5, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " at " << c.X << "," << c.Y);
        TScanBitmap bitmap;
        bitmap.SetSize(c.Width, c.Height);
        EXPECT_EQ(bitmap.PixelPtr(c.X, c.Y) != nullptr, c.On);
        if (c.On) {
            EXPECT_EQ(bitmap.CheckedPixelPtr(c.X, c.Y), CurrentAddress(bitmap, c.X, c.Y));
        } else {
            EXPECT_THROW(bitmap.CheckedPixelPtr(c.X, c.Y), Exception);
            EXPECT_THROW(bitmap.GetPixel(c.X, c.Y), Exception);
            EXPECT_THROW(bitmap.SetPixel(c.X, c.Y, 0), Exception);
        }
    }
}

TEST(TScanBitmapTest, OffBitmapErrorNamesThePixel)
{
    TScanBitmap bitmap;
    bitmap.SetSize(7, 5);
    try {
        bitmap.SetPixel(5, -1, 0x123456);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Pixel (5,-1) is off the bitmap.");
    }
}

TEST(TScanBitmapTest, PixelWordsAreBlueGreenRedAndGetPixelClearsTheTopByte)
{
    TScanBitmap bitmap;
    bitmap.SetSize(3, 2);
    bitmap.SetPixel(2, 1, 0xAB112233);

    EXPECT_EQ(*bitmap.PixelPtr(2, 1), 0xAB112233u);
    EXPECT_EQ(bitmap.GetPixel(2, 1), 0x112233u);
    const uchar* bytes = bitmap.Image().constScanLine(1) + 2 * 4;
    EXPECT_EQ(bytes[0], 0x33); // blue
    EXPECT_EQ(bytes[1], 0x22); // green
    EXPECT_EQ(bytes[2], 0x11); // red
}

TEST(TScanBitmapTest, CanvasAndPixelsShareTheImage)
{
    TScanBitmap bitmap;
    bitmap.SetSize(4, 4);
    bitmap.SetBrushColor(0x336699);
    bitmap.FillRect(QRect(1, 1, 2, 2));
    bitmap.SetPixel(2, 2, 0);

    EXPECT_EQ(bitmap.GetPixel(1, 1), ColorToPixel(0x336699) & 0xFFFFFF);
    EXPECT_EQ(bitmap.GetPixel(3, 3), ColorToPixel(clWhite) & 0xFFFFFF);
    EXPECT_EQ(bitmap.Image().pixelColor(2, 2), QColor(Qt::black));
}

// On a scaled screen: pixels and FillRect count device pixels, the canvas paints in
// logical coordinates onto them, and the image is copied at its logical size.
TEST(TScanBitmapTest, AtADevicePixelRatioTheCanvasIsLogicalAndThePixelsAreTheDevices)
{
    TScanBitmap bitmap;
    bitmap.SetSize(8, 6);
    bitmap.SetDevicePixelRatio(2);
    bitmap.SetBrushColor(clBlack);
    bitmap.FillRect(QRect(0, 0, 8, 6));
    bitmap.Canvas().fillRect(QRect(1, 1, 1, 1), ToQColor(0x336699));
    bitmap.SetPixel(7, 5, ColorToPixel(clWhite));

    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool logicalPixel = x >= 2 && x <= 3 && y >= 2 && y <= 3;
            const TColor wanted = logicalPixel ? 0x336699 : (x == 7 && y == 5 ? clWhite : clBlack);
            EXPECT_EQ(PixelToColor(bitmap.GetPixel(x, y)), wanted) << x << "," << y;
        }
    EXPECT_EQ(bitmap.Image().deviceIndependentSize(), QSizeF(4, 3));
    bitmap.SetSize(10, 10); // a new image keeps the ratio
    EXPECT_EQ(bitmap.Image().devicePixelRatio(), 2);
}

// The device pixels a widget of a logical size covers, and the logical pixels to repaint
// for an area of device pixels: whole pixels that cover every part.
TEST(TScanBitmapTest, DeviceAndLogicalAreasCoverEachOther)
{
    EXPECT_EQ(DevicePixels(785, 1), 785);
    EXPECT_EQ(DevicePixels(785, 2), 1570);
    EXPECT_EQ(DevicePixels(785, 1.5), 1178);
    EXPECT_EQ(DevicePixels(10, 1.1), 11);
    EXPECT_EQ(DevicePixels(0, 1.5), 0);

    const struct {
        QRect Device;
        qreal Ratio;
        QRect Logical;
    } cases[] = {
        {{7, 0, 1, 9}, 1, {7, 0, 1, 9}},
        {{7, 0, 1, 9}, 2, {3, 0, 1, 5}},
        {{6, 0, 2, 8}, 2, {3, 0, 1, 4}},
        {{4, 0, 1, 3}, 1.5, {2, 0, 2, 2}}, // device column 4 lies across logical 2 and 3
        {{3, 3, 1, 1}, 1.5, {2, 2, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogicalArea(QRegion(c.Device), c.Ratio), QRegion(c.Logical))
            << c.Device.x() << "," << c.Device.y() << " at " << c.Ratio;
}

TEST(TScanBitmapTest, ResizeKeepsTheOverlapAndFillsTheRestWithTheBrush)
{
    TScanBitmap bitmap;
    bitmap.SetBrushColor(0x0000FF);
    bitmap.SetSize(3, 3);
    bitmap.SetPixel(1, 1, 0x00ABCDEF);
    bitmap.SetBrushColor(0x00FF00);
    bitmap.SetWidth(5);

    EXPECT_EQ(bitmap.GetPixel(1, 1), 0xABCDEFu);
    EXPECT_EQ(PixelToColor(bitmap.GetPixel(0, 0)), 0x0000FFu);
    EXPECT_EQ(PixelToColor(bitmap.GetPixel(4, 2)), 0x00FF00u);

    // Height 0 first drops every old pixel, so the new buffer is all brush.
    bitmap.SetBrushColor(0x102030);
    bitmap.SetHeight(0);
    bitmap.SetWidth(6);
    bitmap.SetHeight(4);
    const QImage& image = bitmap.Image();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(PixelToColor(image.pixel(x, y)), 0x102030u) << x << "," << y;
}

TEST(TScanBitmapTest, NegativeSizesCountAsZeroAndAnImpossibleSizeChangesNothing)
{
    TScanBitmap bitmap;
    bitmap.SetSize(-3, 4);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 4);

    bitmap.SetSize(2, 2);
    bitmap.SetPixel(1, 1, 0x445566);
    EXPECT_THROW(bitmap.SetWidth(INT_MAX), Exception);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0x445566u);
}

// Each step replaces or shares the pixel memory after row 1 was cached.
TEST(TScanBitmapTest, NoRowIsServedFromPixelMemoryTheBitmapNoLongerHolds)
{
    const struct {
        const char* Name;
        void (*Step)(TScanBitmap&);
    } steps[] = {
        {"taller", [](TScanBitmap& b) { b.SetHeight(b.Height() + 3); }},
        {"shorter", [](TScanBitmap& b) { b.SetHeight(b.Height() - 1); }},
        {"wider", [](TScanBitmap& b) { b.SetWidth(b.Width() + 5); }},
        {"narrower", [](TScanBitmap& b) { b.SetWidth(b.Width() - 1); }},
        {"new size", [](TScanBitmap& b) { b.SetSize(b.Width() + 1, b.Height() + 1); }},
        {"emptied and refilled", [](TScanBitmap& b) {
             const int32_t height = b.Height();
             b.SetHeight(0);
             b.SetHeight(height);
         }},
        {"painted after a copy", [](TScanBitmap& b) {
             const QImage copy = b.Image();
             b.Canvas().fillRect(QRect(0, 0, 1, 1), Qt::red);
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        TScanBitmap bitmap;
        bitmap.SetSize(8, 6);
        ASSERT_NE(bitmap.PixelPtr(3, 1), nullptr);
        s.Step(bitmap);
        EXPECT_EQ(bitmap.PixelPtr(3, 1), CurrentAddress(bitmap, 3, 1));
        bitmap.SetPixel(3, 1, 0x778899);
        EXPECT_EQ(bitmap.Image().pixel(3, 1) & 0xFFFFFF, 0x778899u);
    }
}

TEST(TScanBitmapTest, PixelWritesNeverReachACopyOfTheImage)
{
    TScanBitmap bitmap;
    bitmap.SetBrushColor(clBlack);
    bitmap.SetSize(4, 4);
    bitmap.SetPixel(0, 0, 0x111111);

    const QImage copy = bitmap.Image();
    bitmap.SetPixel(0, 0, 0x222222);
    bitmap.Canvas().fillRect(QRect(1, 1, 1, 1), QColor(0x33, 0x33, 0x33));

    EXPECT_EQ(copy.pixel(0, 0) & 0xFFFFFF, 0x111111u);
    EXPECT_EQ(copy.pixel(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0x222222u);
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0x333333u);
}

// GetPixel and SetPixel reach the pixel through the overridable address operations.
class TRedirectedBitmap : public TScanBitmap {
public:
    uint32_t* PixelPtr(int32_t x, int32_t y) override { return x == -1 && y == -1 ? &Word : nullptr; }
    uint32_t Word = 0;
};

TEST(TScanBitmapTest, PixelOperationsGoThroughPixelPtr)
{
    TRedirectedBitmap bitmap;
    bitmap.SetPixel(-1, -1, 0xFF445566);
    EXPECT_EQ(bitmap.Word, 0xFF445566u);
    EXPECT_EQ(bitmap.GetPixel(-1, -1), 0x445566u);
    EXPECT_THROW(bitmap.GetPixel(0, 0), Exception);
}

} // namespace

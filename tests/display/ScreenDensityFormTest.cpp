// The window on a scaled screen. ctest runs these at 100 %, 150 % and 200 % (QT_SCALE_FACTOR):
// the back buffers have the screen's pixels, lines are one device pixel wide, text is set
// at the screen's resolution rather than enlarged from the 100 % glyphs, and at 100 % the
// buffers hold exactly what the logical drawing gives.
#include "FormFixture.h"

#include "display/Colors.h"
#include "display/DiagramLayout.h"
#include "display/ScanBitmaps.h"
#include "display/TimingDiagram.h"
#include "display/TimingTable.h"
#include "display/TintProgresses.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace {

class ScreenDensityTest : public FormFixture {
protected:
    TMainForm& ShownForm()
    {
        TMainForm& f = CreateForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        SettleSchedule();
        ProcessEvents();
        return f;
    }

    static QImage Pixels(TScanBitmap& bitmap)
    {
        QImage image = bitmap.Image().copy();
        image.setDevicePixelRatio(1);
        return image;
    }
};

// Runs of pixels other than the background along a row or a column: their lengths.
std::vector<int> RunLengths(const QImage& image, QPoint from, QPoint step, int count, QRgb background)
{
    std::vector<int> runs;
    int run = 0;
    for (int i = 0; i < count; ++i) {
        const QPoint at = from + step * i;
        if ((image.pixel(at) & 0xFFFFFF) != (background & 0xFFFFFF)) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        runs.push_back(run);
    return runs;
}

// The part of a drawing at the screen's density that covers area (logical pixels), and the
// same part of the drawing at 100 % enlarged to it pixel by pixel: what a stretched back
// buffer would show.
struct TTextSample {
    QImage Dense;
    QImage Enlarged;
};
TTextSample Sample(const QImage& dense, const QImage& logical, QRect area, qreal ratio)
{
    const QRect device(DevicePixels(area.left(), ratio), DevicePixels(area.top(), ratio),
                       DevicePixels(area.width(), ratio), DevicePixels(area.height(), ratio));
    return {dense.copy(device).convertToFormat(QImage::Format_RGB32),
            logical.copy(area).scaled(device.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_RGB32)};
}

int RowsWith(const QImage& image, QRgb color)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) {
                ++rows;
                break;
            }
    return rows;
}

// At 100 % the text is the 100 % text; above it, it is drawn anew at the density: as tall
// as the enlarged text give or take a pixel, but not the enlarged text.
void ExpectTextAtDensity(const TTextSample& s, QRgb ink, qreal ratio)
{
    if (ratio == 1) {
        EXPECT_EQ(s.Dense, s.Enlarged);
        return;
    }
    EXPECT_NE(s.Dense, s.Enlarged);
    EXPECT_NEAR(RowsWith(s.Dense, ink), RowsWith(s.Enlarged, ink), 2 * ratio);
    EXPECT_GT(RowsWith(s.Dense, ink), 0);
}

} // namespace

// The scaled runs are only worth anything if ctest really scaled the screen.
TEST_F(ScreenDensityTest, TheScaleAskedForIsInEffect)
{
    const QByteArray asked = qgetenv("QT_SCALE_FACTOR");
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(ratio, asked.isEmpty() ? 1.0 : asked.toDouble());
}

TEST_F(ScreenDensityTest, TheDiagramHasTheScreensPixelsAndOnePixelLines)
{
    TMainForm& f = ShownForm();
    const qreal ratio = f.devicePixelRatioF();
    EXPECT_EQ(ratio, QGuiApplication::primaryScreen()->devicePixelRatio());
    TScanBitmap& bitmap = *f.DiagramBitmap;
    ASSERT_EQ(bitmap.Width(), DevicePixels(f.width(), ratio));
    ASSERT_EQ(bitmap.Height(), DevicePixels(f.OverallProgress->y(), ratio));
    const QImage image = Pixels(bitmap);

    // The grid lines along the top row, and the three traces down a column where every
    // relay is open: each one device pixel wide.
    const std::vector<int> grid = RunLengths(image, {0, 0}, {1, 0}, image.width(), qRgb(0, 0, 0));
    ASSERT_GT(grid.size(), 20u);
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 1), static_cast<long>(grid.size()));
    const int openColumn = image.width() / 4 + 1; // 450 s into the default cycle of 900
    std::vector<int> traces;
    for (int y = 0; y < image.height(); ++y)
        for (int k = 0; k < 3; ++k)
            if (PixelToColor(image.pixel(openColumn, y)) == f.Schedule.PS[static_cast<size_t>(k)].Color)
                traces.push_back(y);
    EXPECT_EQ(traces.size(), 3u) << "one row per open level";

    // PS1's name, left of its baseline, against the diagram drawn at 100 %.
    const TDiagramLayout l = DiagramLayout(f.width(), f.OverallProgress->y(), f.Schedule.ViewSpanSecs,
                                           f.Schedule.PSCount);
    TScanBitmap logical;
    logical.SetBrushColor(clBlack);
    logical.SetSize(l.W, l.H);
    DrawDiagram(logical, l, f.Schedule, false, 0);
    const QRect name(2, l.R - 8, 24, 16);
    ExpectTextAtDensity(Sample(image, Pixels(logical), name, ratio), qRgb(255, 255, 255), ratio);
}

TEST_F(ScreenDensityTest, TheTableIsSetAtTheScreensResolution)
{
    TMainForm& f = ShownForm();
    const qreal ratio = f.TimePaint->devicePixelRatioF();
    TScanBitmap& bitmap = *f.TableBitmap;
    ASSERT_EQ(bitmap.Width(), DevicePixels(f.TimePaint->width(), ratio));
    ASSERT_EQ(bitmap.Height(), DevicePixels(f.TimePaint->height(), ratio));

    TScanBitmap logical;
    logical.SetSize(f.TimePaint->width(), f.TimePaint->height());
    DrawTimingTable(logical, f.Schedule, false, f.ShownVolts);
    const QRgb ink = ToQColor(clBtnText).rgb();
    for (const QRect cell : {QRect(0, 0, 64, 16), QRect(64, 16, 64, 16)}) // "Relay", PS1's "0s"
        ExpectTextAtDensity(Sample(Pixels(bitmap), Pixels(logical), cell, ratio), ink, ratio);
}

// The sunken ring is one screen pixel, so the shading starts on the second device row and
// ends on the last but one.
TEST_F(ScreenDensityTest, TheProgressBarsRingIsOneScreenPixel)
{
    TMainForm& f = ShownForm();
    TTintProgress& bar = *f.OverallProgress;
    bar.SetMax(10);
    bar.SetPosition(10);
    QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.height(), DevicePixels(bar.height(), bar.devicePixelRatioF()));
    const int x = image.width() / 2;
    const int h = image.height();
    EXPECT_EQ(PixelToColor(image.pixel(x, 0)), ResolveSystemColor(clBtnShadow));
    EXPECT_EQ(PixelToColor(image.pixel(x, 1)), bar.Tint());
    EXPECT_EQ(PixelToColor(image.pixel(x, h - 2)), BlendColor(bar.Tint(), clBlack, 0.6666667f));
    EXPECT_EQ(PixelToColor(image.pixel(x, h - 1)), ResolveSystemColor(clBtnHighlight));
}

// ctest runs this on a pair of screens of different scales; a run by hand without them skips.
TEST_F(ScreenDensityTest, OnTwoScreensAMoveRedrawsAtTheNewScreensDensity)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
        GTEST_SKIP() << "needs two screens of different scales";
    TMainForm& f = ShownForm();
    for (QScreen* screen : {screens[1], screens[0], screens[1]}) {
        f.move(screen->geometry().topLeft() + QPoint(20, 20));
        ProcessEvents();
        ProcessEvents();
        const qreal ratio = screen->devicePixelRatio();
        ASSERT_EQ(f.devicePixelRatioF(), ratio) << screen->name().toStdString();
        EXPECT_EQ(f.DiagramBitmap->Width(), DevicePixels(f.width(), ratio));
        EXPECT_EQ(f.DiagramBitmap->DevicePixelRatio(), ratio);
        EXPECT_EQ(f.TableBitmap->Width(), DevicePixels(f.TimePaint->width(), ratio));
    }
}

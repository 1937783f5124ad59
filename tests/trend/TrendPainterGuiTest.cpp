// The trend's pixels for a small known run of PS1: steady 5 V, its relay open for ten
// seconds, noisy readings, then a fault that halts the run. The tolerance band, the target
// line, the min-max band and mean line, the dimmed open span and the red fault mark must
// each be where the layout puts them, in their colours.
#include "display/Colors.h"
#include "trend/TrendPainter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr double ScanSecs = 0.015;

class TrendPixelTest : public testing::Test {
protected:
    void SetUp() override
    {
        TRunStarted started;
        started.Schedule.PSCount = 1;
        History.RunEvent(started);
        Feed(0, 10, [](int64_t) { return 5.0; }, 0xFE);
        Feed(10, 20, [](int64_t) { return 0.0; }, 0xFF);
        Feed(20, 25, [](int64_t i) { return i % 2 ? 5.05 : 4.95; }, 0xFE);
        History.RunEvent(TFault{25, 0, {0}, "PS1, expected 5.00V, got 4.20V. Click Reset or Resume to clear this fault."});
        History.RunEvent(THalted{25, 0, "PS1, expected 5.00V, got 4.20V.", true});
        Feed(25, 30, [](int64_t) { return 0.0; }, 0xFF);

        Image = QImage(352, 220, QImage::Format_RGB32);
        QPainter p(&Image);
        Layout = TrendLayout(Image.size(), 1);
        DrawTrend(p, Layout, History, 0, 30);
    }

    template <typename TVolts>
    void Feed(double from, double to, TVolts volts, uint16_t word)
    {
        for (auto i = static_cast<int64_t>(from / ScanSecs); i * ScanSecs < to; ++i) {
            TScan scan;
            scan.RunSecs = i * ScanSecs;
            scan.Volts[0] = volts(i);
            scan.Fresh = true;
            scan.RelayWord = word;
            History.RunEvent(scan);
        }
    }

    int X(double secs) const { return Layout.Plot.left() + TimeToColumn(secs, 0, 30, Layout.Plot.width()); }
    int Y(double volts) const { return VoltToRow(volts, VoltScale(5.0, 0.1), Layout.Strips[0]); }
    QColor At(double secs, double volts) const { return Image.pixelColor(X(secs), Y(volts)); }

    TReadingsHistory History;
    QImage Image;
    TTrendLayout Layout;
    const QColor Trace = ToQColor(TSchedule::DefaultRecords()[0].Color);
};

// Blends c over the background at alpha / 255, as the painter does (to a unit or two).
QColor Over(const QColor& c, int alpha, const QColor& under)
{
    const auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
    return QColor(mix(c.red(), under.red()), mix(c.green(), under.green()), mix(c.blue(), under.blue()));
}

void ExpectNear(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.red(), expected.red(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
}

TEST_F(TrendPixelTest, SteadyReadingsShowTheMeanLineInTheToleranceBand)
{
    EXPECT_EQ(At(5.5, 5.0), Trace); // the mean over the target line
    ExpectNear(At(5.5, 5.08), Over(Trace, TrendToleranceAlpha, TrendBackground));
    EXPECT_EQ(At(5.5, 4.7), TrendBackground); // outside the tolerance
}

TEST_F(TrendPixelTest, NoisyReadingsShowAsAMinMaxBand)
{
    ExpectNear(At(22.5, 5.04), TrendBandColor(Trace)); // within the band, above the mean
    EXPECT_EQ(At(22.5, 5.0), Trace);
    ExpectNear(At(22.5, 5.08), Over(Trace, TrendToleranceAlpha, TrendBackground)); // beyond the readings
}

TEST_F(TrendPixelTest, OpenTimesAreDimmedUnderTheTargetLine)
{
    EXPECT_EQ(At(15.5, 4.7), TrendOpenDim);
    EXPECT_EQ(At(15.5, 5.0), TrendTargetLine); // no readings of the supply while open
    ExpectNear(At(15.5, 5.08), Over(Trace, TrendToleranceAlpha, TrendOpenDim));
}

TEST_F(TrendPixelTest, TheFaultIsARedMarkOverThePause)
{
    EXPECT_EQ(At(25, 4.7), TrendFaultMark);
    EXPECT_EQ(Image.pixelColor(X(25), Layout.Strips[0].top() + 1), TrendFaultMark); // its flag at the top
    // After the fault the run is halted: the pause is shaded over the dimmed open relay.
    ExpectNear(At(27.5, 4.7), Over(TrendPauseShade, TrendPauseShade.alpha(), TrendOpenDim));
    // The grid's second lines lie between the samples looked at.
    EXPECT_EQ(Image.pixelColor(X(5), Y(4.7)), ToQColor(0x4000));
}

} // namespace

// The trend on the real window: its button below Resume and Ctrl+T, a run's scans in the
// form's history until the next Start, redraws only when a new column of the present
// begins, and the window's place and size kept under values of their own.
#include "FormFixture.h"

#include "display/Colors.h"
#include "display/ScanBitmaps.h"
#include "trend/TrendPainter.h"

#include "app/SettingsKey.h"
#include "app/SettingsStore.h"
#include "trend/TrendLayout.h"
#include "trend/TrendWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class TrendFormTest : public FormFixture {
protected:
    TMainForm& StartedForm()
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        Board.ScanVolts.fill(5.0);
        form.GoButton->click();
        return form;
    }

    void Tick()
    {
        Clock.AdvanceSeconds(0.015);
        Form->TestTimeTimer();
    }
};

TEST_F(TrendFormTest, TheTrendButtonSitsBelowResumeClearOfEveryOtherControl)
{
    TMainForm& form = CreateForm();
    const QRect trend = form.TrendButton->geometry();
    EXPECT_EQ(form.TrendButton->parentWidget(), form.ControlPanel);
    EXPECT_EQ(trend.left(), form.ResumeButton->geometry().left());
    EXPECT_GT(trend.top(), form.ResumeButton->geometry().bottom());
    EXPECT_TRUE(form.TrendButton->isEnabled());
    for (QWidget* other : form.ControlPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != form.TrendButton && !other->isHidden()) {
            EXPECT_FALSE(other->geometry().intersects(trend)) << other->objectName().toStdString();
        }
    }
    EXPECT_LE(trend.bottom(), form.ProcessReportLabel->geometry().top());
}

TEST_F(TrendFormTest, CtrlTOpensTheVoltTrendWindow)
{
    TMainForm& form = CreateForm();
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.TrendWindow, nullptr);
    QTest::keyClick(form.windowHandle(), Qt::Key_T, Qt::ControlModifier); // through the shortcut map
    // A button's shortcut clicks it as the mouse would, after showing it pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.TrendWindow != nullptr; }, 2000));
    EXPECT_TRUE(form.TrendWindow->isVisible());
    EXPECT_EQ(form.TrendWindow->windowTitle(), "Volt Trend");
    EXPECT_TRUE(form.TrendWindow->isWindow());

    form.TrendWindow->close();
    form.TrendButton->click(); // opens the same window again
    EXPECT_TRUE(form.TrendWindow->isVisible());
    EXPECT_EQ(form.findChildren<QWidget*>("TrendWindow").size(), 1);
}

TEST_F(TrendFormTest, ARunsReadingsStayInTheHistoryUntilTheNextStart)
{
    TMainForm& form = StartedForm();
    for (int i = 0; i < 200; ++i)
        Tick();
    EXPECT_TRUE(form.History.Running());
    EXPECT_EQ(form.History.Relays(), form.Schedule.PSCount);
    EXPECT_GE(form.History.Scans(), 200u);
    const THistorySlice slice = form.History.Query(0, 1, 3, 2); // PS1 closes at second 0
    ASSERT_EQ(slice.Columns.size(), 2u);
    EXPECT_GT(slice.Columns[0].Count, 0u);
    EXPECT_DOUBLE_EQ(slice.Columns[0].Mean, 5.0);

    form.StopButton->click();
    for (int i = 0; i < 10 && form.RecoverTime->isActive(); ++i)
        form.RecoverTimeTimer();
    ASSERT_FALSE(form.TestTime->isActive());
    EXPECT_FALSE(form.History.Running());
    ASSERT_TRUE(form.History.End());
    EXPECT_EQ(form.History.End()->Reason, TRunEndReason::EndClicked);
    EXPECT_GE(form.History.Scans(), 200u);

    form.GoButton->click();
    EXPECT_TRUE(form.History.Running());
    EXPECT_EQ(form.History.Scans(), 0u);
}

TEST_F(TrendFormTest, TheTrendRedrawsOnANewColumnNotOnEveryScan)
{
    TMainForm& form = StartedForm();
    form.TrendButtonClick();
    TTrendWindow& trend = *form.TrendWindow;
    trend.resize(800, 500);
    trend.SetMode(TTrendMode::LastMinute);
    const uint64_t before = trend.Redraws();
    constexpr int Scans = 400; // six seconds
    for (int i = 0; i < Scans; ++i) {
        Tick();
        trend.Poll(); // as if the poll timer came after every scan
    }
    const uint64_t redraws = trend.Redraws() - before;
    // About 740 columns a minute: one every 81 ms, some 74 in six seconds.
    EXPECT_GT(redraws, 50u);
    EXPECT_LT(redraws, 90u);

    // Zoomed into the first seconds, the view stays put as the run goes on.
    trend.ZoomAt(TrendVoltAxisWidth + 8, 0.05); // about 0.6 s into the run
    EXPECT_EQ(trend.View().Mode, TTrendMode::Free);
    EXPECT_FALSE(trend.View().Follows);
    const uint64_t panned = trend.Redraws();
    for (int i = 0; i < 100; ++i) {
        Tick();
        trend.Poll();
    }
    EXPECT_EQ(trend.Redraws(), panned);

    form.StopButton->click();
    for (int i = 0; i < 10 && form.RecoverTime->isActive(); ++i)
        form.RecoverTimeTimer();
    trend.Poll();
    const uint64_t ended = trend.Redraws();
    for (int i = 0; i < 100; ++i)
        trend.Poll();
    EXPECT_EQ(trend.Redraws(), ended); // nothing changes after the end
}

TEST_F(TrendFormTest, ThePlaceAndSizeAreKeptUnderTheirOwnValues)
{
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        form.TrendButtonClick();
        form.TrendWindow->resize(640, 420);
        form.TrendWindow->move(30, 40);
        form.TrendWindow->hide();
        TRegistryStore store(SettingsFile(), SettingsKeyName);
        const TWindowPlacement placement = LoadTrendPlacement(store);
        EXPECT_EQ(placement.ClientWidth, 640);
        EXPECT_EQ(placement.ClientHeight, 420);
        EXPECT_TRUE(placement.Left && placement.Top);
        // The main window's own values are still there, under their old names.
        ASSERT_TRUE(store.OpenKey(false));
        EXPECT_TRUE(store.ValueExists("Loc.dX"));
        EXPECT_TRUE(store.ValueExists("RepeatCycleSecs"));
        store.DiscardKey();
    }
    Form.reset();
    TMainForm& again = CreateForm();
    again.TrendButtonClick();
    EXPECT_EQ(again.TrendWindow->size(), QSize(640, 420));
}

} // namespace

// ctest runs this at 100 %, 150 % and 200 %: the canvas has a column per device pixel and
// its grid lines are one device pixel wide, and the mean line of steady readings is one
// device row.
TEST_F(TrendFormTest, TheCanvasIsDrawnInTheScreensPixels)
{
    TMainForm& form = StartedForm();
    for (int i = 0; i < 400; ++i)
        Tick();
    form.TrendButtonClick();
    TTrendWindow& trend = *form.TrendWindow;
    trend.resize(800, 1000);
    trend.SetMode(TTrendMode::LastMinute);
    QWidget& canvas = *trend.findChild<QWidget*>("TrendCanvas");
    const qreal ratio = canvas.devicePixelRatioF();
    const QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.width(), DevicePixels(canvas.width(), ratio));
    const TTrendLayout l = TrendLayout(image.size(), form.History.Relays(), ratio);
    const QRect strip = l.Strips[0];

    // Between the name and the tolerance band only the grid crosses the strip.
    int lines = 0;
    const int y = strip.top() + strip.height() * 3 / 10;
    for (int x = strip.left(); x <= strip.right(); ++x) {
        if (image.pixel(x, y) == TrendBackground.rgb())
            continue;
        ++lines;
        EXPECT_EQ(image.pixel(x - 1, y), TrendBackground.rgb()) << x;
        EXPECT_EQ(image.pixel(x + 1, y), TrendBackground.rgb()) << x;
    }
    EXPECT_GT(lines, 5);

    // The readings: a mean line one row high at the target, in every column of the six
    // seconds of the run, below the relay's name.
    const QRgb trace = ToQColor(form.Schedule.PS[0].Color).rgb();
    const int seconds = static_cast<int>(strip.width() * 6.0 / 60.0);
    int columns = 0;
    for (int x = strip.left() + 2; x < strip.left() + seconds - 2; ++x) {
        int rows = 0;
        for (int row = strip.top() + strip.height() / 4; row <= strip.bottom(); ++row)
            rows += image.pixel(x, row) == trace;
        columns += rows == 1;
    }
    EXPECT_EQ(columns, seconds - 4);

    // The pointer counts logical pixels: dragging 100 of them pans the view by the same
    // seconds at every scale, a 100th of 732 (the plot's width in an 800-pixel window)
    // of its span.
    trend.ZoomAt(TrendVoltAxisWidth + 8, 0.05);
    const TTrendView zoomed = trend.View();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, {400, 300});
    QTest::mouseMove(&canvas, {300, 300});
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, {300, 300});
    EXPECT_NEAR(trend.View().From - zoomed.From, (zoomed.To - zoomed.From) * 100 / 732, 1e-9);
}

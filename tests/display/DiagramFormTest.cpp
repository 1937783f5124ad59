// The window's back buffers and what reaches the screen: after every kind of change during
// a run the window shows exactly what a full redraw shows, although only what changed is
// redrawn and copied; a window never shown draws nothing.
#include "FormFixture.h"

#include "display/ScanBitmaps.h"
#include "display/TintProgresses.h"

#include <QApplication>
#include <QBackingStore>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// The smallest rectangle holding every pixel that differs; empty when none does.
QRect DifferingArea(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.rect() | b.rect();
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

class DiagramFormTest : public FormFixture {
protected:
    // A blinking text cursor would change the window's pixels between two looks.
    void SetUp() override
    {
        FormFixture::SetUp();
        FFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        QGuiApplication::styleHints()->setCursorFlashTime(FFlashTime);
    }

    // What the window's backing store holds: the pixels the operator sees, every device
    // pixel of them (the offscreen screen's grab would crop a scaled window to its logical
    // size).
    QImage Shown() const
    {
        QPaintDevice* store = Form->backingStore()->paintDevice();
        if (store->devType() != QInternal::Image)
            return {};
        // A copy of the pixels: the store's image only borrows the window's memory.
        return static_cast<QImage*>(store)->copy().convertToFormat(QImage::Format_RGB32);
    }

    // The window drawn from scratch: both back buffers redrawn and every widget painted.
    QImage FullRedraw() const
    {
        Form->RedrawPolicy = TRedrawPolicy::Everything;
        Form->RequestRepaint();
        ProcessEvents();
        const QImage image = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        Form->RedrawPolicy = TRedrawPolicy::Changes;
        return image;
    }

    void Tick(double seconds)
    {
        Clock.AdvanceSeconds(seconds);
        Form->TestTimeTimer();
        ProcessEvents();
        ProcessEvents();
    }

    // A run counts at most 0.1 s per tick, so a longer while takes many ticks.
    void RunFor(double seconds)
    {
        for (double left = seconds; left > 0; left -= 0.1)
            Tick(std::min(left, 0.1));
    }

private:
    int FFlashTime = 0;
};

TEST_F(DiagramFormTest, EveryTickShowsWhatAFullRedrawShows)
{
    TMainForm& f = CreateForm();
    Board.ScanVolts.fill(5.0);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    SettleSchedule();
    ProcessEvents();

    // A cycle of 1000 seconds, three of them across 785 logical pixels: the line crosses
    // a column every 3.8 seconds, or every 1.9 at 200 %.
    struct TStep {
        const char* What;
        std::function<void()> Do;
    };
    const TStep steps[] = {
        {"schedule edit", [&] { f.RepeatEdit->setText("1000"); SettleSchedule(); ProcessEvents(); }},
        {"run start", [&] { f.GoButton->click(); Tick(0); }},
        {"tick within a column", [&] { Tick(0.015); }},
        {"the blue line crossing a pixel",
         [&] {
             const float before = f.Run.CycleTime;
             RunFor(8.0);
             EXPECT_GT(f.Run.CycleTime, before + 7.9f);
         }},
        {"a reading change", [&] { Board.ScanVolts.fill(5.047); Tick(0.2); }},
        {"a reading too soon to show",
         [&] {
             Board.ScanVolts.fill(4.961);
             Tick(0.015);
             EXPECT_EQ(f.ShownVolts[0], 5.047);
         }},
        {"view change", [&] { f.ViewTrack->setValue(3); Tick(0.015); }},
        {"resize", [&] { f.resize(1000, 640); Tick(0.015); }},
        {"the line crossing at the new size", [&] { RunFor(8.0); }},
        {"palette change",
         [&] {
             QPalette palette = QApplication::palette();
             palette.setColor(QPalette::Button, QColor(200, 180, 160));
             palette.setColor(QPalette::ButtonText, QColor(0, 0, 128));
             QApplication::setPalette(palette);
             Tick(0.015);
         }},
        {"run end",
         [&] {
             f.StopButton->click();
             for (int i = 0; i < PSLimit && f.RecoverTime->isActive(); ++i)
                 f.RecoverTimeTimer();
             ProcessEvents();
             ProcessEvents();
         }},
        {"fewer relays", [&] { f.RelaysEdit->setText("3"); SettleSchedule(); ProcessEvents(); }},
    };
    const QPalette systemPalette = QApplication::palette();
    for (const TStep& step : steps) {
        step.Do();
        const QImage shown = Shown();
        ASSERT_FALSE(shown.isNull()) << step.What;
        const QRect differing = DifferingArea(shown, FullRedraw());
        EXPECT_TRUE(differing.isEmpty()) << step.What << ": differs in " << differing.x() << "," << differing.y()
                                         << " " << differing.width() << " x " << differing.height();
    }
    QApplication::setPalette(systemPalette);
    EXPECT_FALSE(f.TestTime->isActive());
}

TEST_F(DiagramFormTest, RedrawsOnlyAfterAChange)
{
    TMainForm& f = CreateForm();
    SettleSchedule();
    ProcessEvents();
    ASSERT_EQ(f.DiagramBitmap->Width(), 785);
    ASSERT_EQ(f.DiagramBitmap->Height(), 200);

    const uint32_t drawn = f.DiagramBitmap->GetPixel(700, 5);
    f.DiagramBitmap->SetPixel(700, 5, 0x123456);
    f.RequestRepaint();
    f.RequestRepaint();
    EXPECT_TRUE(f.DiagramDirty);
    ProcessEvents();
    EXPECT_FALSE(f.DiagramDirty);
    EXPECT_EQ(f.DiagramBitmap->GetPixel(700, 5), 0x123456u); // nothing changed: nothing redrawn

    f.Schedule.PS[2].Name = "Main";
    f.RequestRepaint();
    ProcessEvents();
    EXPECT_EQ(f.DiagramBitmap->GetPixel(700, 5), drawn);
}

// The repaint rides on the event loop's idle moment rather than on an event it posts.
TEST_F(DiagramFormTest, TheEventLoopRepaintsBeforeItWaits)
{
    TMainForm& f = CreateForm();
    SettleSchedule();
    ProcessEvents();
    const uint32_t drawn = f.DiagramBitmap->GetPixel(700, 5);
    f.DiagramBitmap->SetPixel(700, 5, 0x123456);
    f.Schedule.PS[2].Name = "Main";
    f.RequestRepaint();

    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(f.DiagramDirty);
    EXPECT_EQ(f.DiagramBitmap->GetPixel(700, 5), drawn);
}

TEST_F(DiagramFormTest, AWindowNeverShownDrawsNothing)
{
    TMainForm& f = CreateForm();
    f.RedrawPolicy = TRedrawPolicy::Nothing;
    Board.ScanVolts.fill(5.0);
    SettleSchedule();
    ProcessEvents();
    f.GoButton->click();
    Clock.AdvanceSeconds(1);
    f.TestTimeTimer();
    EXPECT_FALSE(f.DiagramDirty); // no repaint even queued
    ProcessEvents();
    EXPECT_EQ(f.DiagramBitmap->Width(), 0);
    EXPECT_EQ(f.ShownVolts[0], 0.0);
}

TEST_F(DiagramFormTest, AResizeResizesTheDiagramBuffer)
{
    TMainForm& f = CreateForm();
    f.show();
    f.resize(1000, 700);
    ProcessEvents();
    EXPECT_EQ(f.OverallProgress->geometry(), QRect(0, 700 - 289 - 24, 1000, 24));
    EXPECT_EQ(f.DiagramBitmap->Width(), 1000);
    EXPECT_EQ(f.DiagramBitmap->Height(), 700 - 289 - 24);

    f.resize(785, 100); // lower than the control panel: no room for the diagram at all
    f.RequestRepaint();
    ProcessEvents();
    EXPECT_EQ(f.DiagramBitmap->Height(), 0);
}

TEST_F(DiagramFormTest, AnInvalidScheduleShowsDarkRed)
{
    TMainForm& f = CreateForm();
    SettleSchedule();
    f.Schedule.PS[1].On = 0; // PS2 closing with PS1
    f.RequestRepaint();
    ProcessEvents();
    EXPECT_EQ(f.DiagramBitmap->GetPixel(780, 100) & 0xFFFFFF, 0x100000u); // red 16 as a pixel word
}

} // namespace

// The "V" column shows a halt's own scan at once, even when the display rate would skip
// it: recovery stops the scans, so a skipped one would stay beside the fault.
TEST_F(DiagramFormTest, AHaltShowsItsOwnScanAtOnce)
{
    struct TCase {
        const char* What;
        double Reading; // PS2's, on the tick too soon to show
        std::function<void(TMainForm&)> Halt;
    };
    const TCase cases[] = {
        {"a fault", 4.2, [](TMainForm&) {}},
        {"Pause", 5.05, [](TMainForm& f) { f.GoButton->click(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMainForm& f = CreateForm();
        Board.ScanVolts.fill(5.0);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        SettleSchedule();
        f.GoButton->click();
        Tick(0);
        for (int i = 0; i < 17; ++i)
            Tick(0.1); // PS2 closed at 1 s and settled
        ASSERT_EQ(f.ShownVolts[1], 5.0);
        Board.ScanVolts[1] = c.Reading;
        Tick(0.015);
        c.Halt(f);
        ProcessEvents();
        EXPECT_TRUE(f.Run.Halted);
        EXPECT_EQ(f.ShownVolts[1], c.Reading);
        Form.reset();
        Board.SetRelayState(0, 0xFF);
    }
}

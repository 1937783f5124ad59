// The window's back buffers: redrawn once per idle moment after a change, sized to the
// window after a resize, and only copied when nothing changed.
#include "FormFixture.h"

#include "display/ScanBitmaps.h"
#include "display/TintProgresses.h"

#include <QPushButton>

using DiagramFormTest = FormFixture;

TEST_F(DiagramFormTest, RedrawsOnlyAfterAChange)
{
    TMainForm& f = CreateForm();
    SettleSchedule();
    ProcessEvents();
    ASSERT_EQ(f.DiagramBitmap->Width(), 785);
    ASSERT_EQ(f.DiagramBitmap->Height(), 200);
    EXPECT_FALSE(f.DiagramDirty);

    const uint32_t drawn = f.DiagramBitmap->GetPixel(700, 5);
    f.DiagramBitmap->SetPixel(700, 5, 0x123456);
    f.FormPaint(); // nothing pending: the buffer is only copied
    EXPECT_EQ(f.DiagramBitmap->GetPixel(700, 5), 0x123456u);

    f.RequestRepaint();
    f.RequestRepaint();
    EXPECT_TRUE(f.DiagramDirty);
    ProcessEvents();
    EXPECT_FALSE(f.DiagramDirty);
    EXPECT_EQ(f.DiagramBitmap->GetPixel(700, 5), drawn);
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
    EXPECT_FALSE(f.ResizePending);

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

// The colour bridge: system colours resolve from the application palette to the roles the
// window system gives them, plain colours keep their channels in both directions, and the
// pixel word of a 32-bit image holds the channels in the opposite order of a TColor.
#include "display/Colors.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

class TColorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = QGuiApplication::palette();
        QPalette palette = FSaved;
        palette.setColor(QPalette::Base, QColor(0x01, 0x02, 0x03));
        palette.setColor(QPalette::Text, QColor(0x04, 0x05, 0x06));
        palette.setColor(QPalette::Button, QColor(0x07, 0x08, 0x09));
        palette.setColor(QPalette::ButtonText, QColor(0x0A, 0x0B, 0x0C));
        palette.setColor(QPalette::Dark, QColor(0x0D, 0x0E, 0x0F));
        palette.setColor(QPalette::Light, QColor(0x10, 0x11, 0x12));
        QGuiApplication::setPalette(palette);
    }
    void TearDown() override { QGuiApplication::setPalette(FSaved); }

private:
    QPalette FSaved;
};

TEST_F(TColorsTest, SystemColoursComeFromTheirPaletteRoles)
{
    const struct {
        TColor System;
        TColor Plain;
    } cases[] = {
        {clWindow, 0x030201},       {clWindowText, 0x060504}, {clBtnFace, 0x090807},
        {clBtnText, 0x0C0B0A},      {clBtnShadow, 0x0F0E0D},  {clBtnHighlight, 0x121110},
        {clSystemColor | 25, clBlack}, {clSystemColor | 200, clBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.System);
        EXPECT_EQ(ResolveSystemColor(c.System), c.Plain);
        EXPECT_EQ(FromQColor(ToQColor(c.System)), c.Plain);
        EXPECT_EQ(PixelToColor(ColorToPixel(c.System)), c.Plain);
    }
}

TEST_F(TColorsTest, PlainColoursKeepTheirChannels)
{
    EXPECT_EQ(ResolveSystemColor(0x336699), 0x336699u);
    EXPECT_EQ(ToQColor(0x336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(FromQColor(QColor(0x99, 0x66, 0x33, 0x10)), 0x336699u);
}

TEST_F(TColorsTest, PixelWordsSwapRedAndBlue)
{
    EXPECT_EQ(ColorToPixel(0x336699), 0xFF996633u);
    EXPECT_EQ(PixelToColor(0x12996633), 0x336699u);

    // What a 32-bit image holds for a pixel word is the colour the word stands for.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(ColorToPixel(0x336699));
    EXPECT_EQ(image.pixelColor(0, 0), ToQColor(0x336699));
}

} // namespace

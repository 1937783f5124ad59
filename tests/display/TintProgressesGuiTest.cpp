// The tinted progress bar as it is seen: which pixels the background, the sunken border
// and the shaded fill take for each orientation and position, how writes are clamped and
// resolved, and that only writes that change something ask for a repaint.
#include "display/TintProgresses.h"

#include "display/Colors.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <climits>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// The four colours differ from one another and from the red shades, so the ring test can map every
// pixel back to one letter; SetUp puts Shadow, Highlight and Face into the palette's Dark, Light
// and Button roles.
constexpr TColor Background = 0x00FF00;
constexpr TColor Shadow = 0x302010;
constexpr TColor Highlight = 0xC0D0E0;
constexpr TColor Face = 0x828180;

// The shade of line c of the default blue bar 24 pixels thick with border 1 (n = 21).
const struct {
    // Index across the bar's thickness, counted from the first pixel inside the border; the test
    // adds 1 to skip the border.
    int Line;
    TColor Shade;
} DefaultShades[] = {{0, 0xFF0000}, {5, 0xFFF3F3}, {6, 0xFFDBDB}, {11, 0xF70000}, {21, 0x550000}};

// The fixture replaces the application palette, which every widget shares, so that the border
// colours are known; TearDown puts the saved palette back so that later tests don't inherit it.
class TTintProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The palette is saved before it is changed, because TearDown restores exactly this copy.
        FSaved = QApplication::palette();
        QPalette palette = FSaved;
        palette.setColor(QPalette::Dark, ToQColor(Shadow));
        palette.setColor(QPalette::Light, ToQColor(Highlight));
        palette.setColor(QPalette::Button, ToQColor(Face));
        QApplication::setPalette(palette);
    }
    void TearDown() override { QApplication::setPalette(FSaved); }

    // Sizes the bar and gives it a known background; the returned pointer is the same bar, and the
    // callers here ignore it.
    static TTintProgress* Bar(TTintProgress& bar, int width, int height)
    {
        bar.resize(width, height);
        bar.SetColor(Background);
        return &bar;
    }

    // A new QImage holds uninitialised memory, so it is filled first; any pixel the widget leaves
    // unpainted keeps this fill rather than some leftover value.
    static QImage Render(TTintProgress& bar)
    {
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(0xFFFF00FFu);
        bar.render(&image);
        return image;
    }

    // Reads a pixel through PixelToColor so that it compares directly with the TColor constants.
    static TColor At(const QImage& image, int x, int y) { return PixelToColor(image.pixel(x, y)); }

private:
    QPalette FSaved;
};

TEST_F(TTintProgressTest, ConstructorDefaults)
{
    TTintProgress bar;
    EXPECT_EQ(bar.width(), 150);
    // The default thickness is the current style's scroll bar extent, not a fixed number.
    EXPECT_EQ(bar.height(), bar.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Orientation(), toRight);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.BorderWidth(), 1);
    EXPECT_EQ(bar.Tint(), 0xFF0000u);
}

// Each channel is mixed as A + (B - A) * X and rounded half to even. For example, 0xFF toward 0 at
// one third is 255 * 2/3 = 170 = 0xAA; 0 toward 0x01 at 0.5 is 0.5, which rounds to 0, and 0
// toward 0x03 at 0.5 is 1.5, which rounds to 2, giving 0x000200. Weight 2.0 gives 510 = 0x1FE, and
// only 0xFE is kept.
TEST_F(TTintProgressTest, BlendColorMixesEachChannelWithTiesToEven)
{
    const struct {
        TColor A, B;
        float X;
        TColor Mixed;
    } cases[] = {
        {0xFF0000, 0, 0.33333334f, 0xAA0000}, {0xFF0000, 0, 0.6666667f, 0x550000},
        {0x123456, 0xFFFFFF, 0.0f, 0x123456}, {0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
        {0x000000, 0xFFFFFF, 0.5f, 0x808080}, {0x000000, 0x010301, 0.5f, 0x000200},
        {0xFF123456, 0xEE000000, 0.0f, 0x123456}, // top bytes are dropped
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},     // weights outside 0..1 keep the low 8 bits
        {0x000000, 0x000001, -1.0f, 0x0000FF},    {0x000000, 0x0000FF, 1e30f, 0},
        {0x123456, 0x123456, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        // Prints the inputs in hex so that a failing case can be told apart from the others.
        SCOPED_TRACE(testing::Message() << std::hex << c.A << " " << c.B << " " << c.X);
        EXPECT_EQ(BlendColor(c.A, c.B, c.X), c.Mixed);
    }
}

TEST_F(TTintProgressTest, FullBarIsShadedAcrossItsThicknessInEveryOrientation)
{
    // A thickness of 24 with a 1-pixel border leaves 22 inner lines, 0 to 21. Each line is checked
    // near both ends of the length, at 1 and 148, to show that a shade is constant along the bar.
    for (const TOrientation orientation : {toRight, toLeft, toDown, toUp}) {
        SCOPED_TRACE(orientation);
        const bool alongX = orientation == toRight || orientation == toLeft;
        TTintProgress bar;
        Bar(bar, alongX ? 150 : 24, alongX ? 24 : 150);
        bar.SetOrientation(orientation);
        bar.SetPosition(100);
        const QImage image = Render(bar);
        for (const auto& s : DefaultShades) {
            SCOPED_TRACE(s.Line);
            const int across = 1 + s.Line;
            EXPECT_EQ(alongX ? At(image, 1, across) : At(image, across, 1), s.Shade);
            EXPECT_EQ(alongX ? At(image, 148, across) : At(image, across, 148), s.Shade);
        }
        // 22 lines of fill, then the border.
        EXPECT_EQ(alongX ? At(image, 1, 23) : At(image, 23, 1), Highlight);
    }
}

TEST_F(TTintProgressTest, ShadesFollowTheTint)
{
    TTintProgress bar;
    Bar(bar, 150, 24);
    bar.SetTint(0x336699);
    bar.SetPosition(100);
    const QImage image = Render(bar);
    EXPECT_EQ(At(image, 1, 1), 0x336699u);
    EXPECT_EQ(At(image, 1, 22), 0x112233u); // a third of each channel
}

// A filled part one pixel thick shows the tint; two pixels show the tint and the darkest shade.
TEST_F(TTintProgressTest, ThinFillsDrawTheirEnds)
{
    const struct {
        int Width, Height;
        TOrientation Orientation;
    } cases[] = {{30, 3, toRight}, {3, 30, toUp}, {30, 4, toLeft}, {4, 30, toDown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Orientation);
        TTintProgress bar;
        Bar(bar, c.Width, c.Height);
        bar.SetOrientation(c.Orientation);
        bar.SetPosition(100);
        const QImage image = Render(bar);
        EXPECT_EQ(At(image, 1, 1), 0xFF0000u);
        // Only the cases with two inner lines have a second line to check; there it is the darkest
        // shade, 0x550000, just as on the thick default bar.
        if (c.Width == 4 || c.Height == 4) {
            EXPECT_EQ(At(image, 2, 2), 0x550000u);
        }
    }
}

TEST_F(TTintProgressTest, BorderRingsAreSunken)
{
    TTintProgress bar;
    // A border of 2 draws two rings. Top and left are Shadow, bottom and right are Highlight, and
    // the two corners where they meet run diagonally in Face. Position is 0, so the inside shows
    // only Background.
    Bar(bar, 10, 8);
    bar.SetBorderWidth(2);
    const char* const expected[] = {
        "SSSSSSSSSF", //
        "SSSSSSSSFH", //
        "SS......HH", //
        "SS......HH", //
        "SS......HH", //
        "SS......HH", //
        "SFHHHHHHHH", //
        "FHHHHHHHHH", //
    };
    const QImage image = Render(bar);
    for (int y = 0; y < 8; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const TColor c = At(image, x, y);
            // Any colour outside the four shows as '?', so stray shading or unpainted pixels fail
            // the row.
            row += c == Shadow ? 'S' : c == Highlight ? 'H' : c == Face ? 'F' : c == Background ? '.' : '?';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

TEST_F(TTintProgressTest, WithoutBorderTheFillCoversTheWholeBar)
{
    TTintProgress bar;
    Bar(bar, 20, 9);
    // With no border, the fill starts at pixel 0. Row 8, the last of 9 lines, still gets 0x550000,
    // so the darkest shade doesn't depend on the thickness.
    bar.SetBorderWidth(0);
    bar.SetPosition(100);
    const QImage image = Render(bar);
    EXPECT_EQ(At(image, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(image, 19, 0), 0xFF0000u);
    EXPECT_EQ(At(image, 0, 8), 0x550000u);
}

TEST_F(TTintProgressTest, BorderOfHalfTheBarOrMoreLeavesOnlyRings)
{
    // At 12, two borders already take the whole thickness of 24; 30 and INT_MAX go further. Each
    // of them must leave no shaded pixel at all.
    for (const int32_t border : {12, 30, INT_MAX}) {
        SCOPED_TRACE(border);
        TTintProgress bar;
        Bar(bar, 150, 24);
        bar.SetBorderWidth(border);
        bar.SetPosition(100);
        const QImage image = Render(bar);
        // ASSERT stops at the first stray pixel instead of reporting up to 3600 failures.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 150; ++x)
                ASSERT_TRUE(std::set<TColor>({Shadow, Highlight, Face, Background}).count(At(image, x, y)))
                    << x << "," << y;
    }
}

// Each orientation fills from its own edge, at least one pixel above Min and at least one
// pixel short of full below Max. The inner extent is 18 pixels.
TEST_F(TTintProgressTest, FillGrowsFromItsOwnEdgeByTheRoundedShare)
{
    // Filled is 18 * (Position - Min) / (Max - Min), rounded half to even, then raised to 1 or
    // lowered to 17 near the ends. For example, 1 of 1000 gives 0.018, which is raised to 1, and
    // 999 of 1000 gives 17.98, which is lowered to 17. INT_MIN..INT_MAX spans 2^32 - 1, which fits
    // in no int32; position 0 gives just over 9.
    const struct {
        int32_t Min, Max, Position, Filled;
    } cases[] = {
        {0, 100, 0, 0},       {0, 1000, 1, 1},        {0, 1000, 999, 17}, {0, 100, 100, 18},
        {0, 100, 50, 9},      {0, 4, 1, 4},           {0, 4, 3, 14}, // 4.5 and 13.5, ties to even
        {-10, 10, -9, 1},     {INT_MIN, INT_MAX, 0, 9}, {INT_MIN, INT_MAX, INT_MAX - 1, 17},
    };
    for (const TOrientation orientation : {toRight, toLeft, toDown, toUp}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << c.Min << ".." << c.Max
                                            << " at " << c.Position);
            const bool alongX = orientation == toRight || orientation == toLeft;
            TTintProgress bar;
            // A length of 20 minus the two border pixels gives the 18-pixel inner extent.
            Bar(bar, alongX ? 20 : 12, alongX ? 12 : 20);
            bar.SetOrientation(orientation);
            bar.SetMin(c.Min);
            bar.SetMax(c.Max);
            bar.SetPosition(c.Position);
            const QImage image = Render(bar);

            const bool fromStart = orientation == toRight || orientation == toDown;
            std::string line, expected;
            for (int i = 1; i < 19; ++i) {
                line += (alongX ? At(image, i, 1) : At(image, 1, i)) == 0xFF0000u ? '#' : '.';
                expected += (fromStart ? i <= c.Filled : i > 18 - c.Filled) ? '#' : '.';
            }
            EXPECT_EQ(line, expected);
        }
    }
}

TEST_F(TTintProgressTest, PositionIsClampedMinFirst)
{
    TTintProgress bar;
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 100);
    // When Min is above Max, Min wins: 7 would be 5 under Max but comes out as 10.
    bar.SetMin(10);
    bar.SetMax(5);
    bar.SetPosition(7);
    EXPECT_EQ(bar.Position(), 10);
}

// Min and Max leave Position alone; a Position outside them draws as full or empty.
TEST_F(TTintProgressTest, PositionLeftOutsideTheRangeDrawsFullOrEmpty)
{
    TTintProgress bar;
    Bar(bar, 20, 12);
    bar.SetPosition(50);
    // Position 50 over Max 40 draws full up to pixel 18, the last inner pixel; after Min 60 the
    // bar draws empty, and pixel 1 shows the background.
    bar.SetMax(40);
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(At(Render(bar), 18, 1), 0xFF0000u);
    bar.SetMin(60);
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(At(Render(bar), 1, 1), Background);
}

TEST_F(TTintProgressTest, TintResolvesSystemColours)
{
    TTintProgress bar;
    // clBtnFace is expected to come out as Face, the Button colour that SetUp put into the
    // palette, and Tint returns that resolved value.
    bar.SetTint(clBtnFace);
    EXPECT_EQ(bar.Tint(), Face);
}

TEST_F(TTintProgressTest, ColorFollowsTheParentUntilSet)
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    // The bar is built without the Bar helper, so no colour has been set and it takes the parent's
    // Window colour.
    TTintProgress bar(&parent);
    bar.resize(20, 12);
    EXPECT_EQ(bar.Color(), clBlack);
    EXPECT_EQ(At(Render(bar), 5, 5), clBlack);

    // Once a colour is set, later palette changes on the parent no longer reach the bar.
    bar.SetColor(0x123456);
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    EXPECT_EQ(bar.Color(), 0x123456u);
    EXPECT_EQ(At(Render(bar), 5, 5), 0x123456u);
}

class TPaintCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        // Returning false lets each paint event still reach the bar; the filter only counts.
        return false;
    }
};

// Applied in order to one shown bar; each write either changes something or repeats it.
TEST_F(TTintProgressTest, RepaintsOnlyOnEffectiveWrites)
{
    TTintProgress bar;
    bar.resize(150, 24);
    bar.show();
    // The bar must be exposed before counting starts; the wait that follows lets the paints from
    // showing settle, and each write resets Count anyway.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    TPaintCounter paints;
    bar.installEventFilter(&paints);
    QTest::qWait(50);

    // Resolved in advance so that "its plain colour" writes the very value Tint already holds
    // after clBtnFace.
    const TColor face = ResolveSystemColor(clBtnFace);
    // The rows run in order, and each "same" row repeats the write just above it; "Position
    // clamped to the same" works because Max is already 50.
    const struct {
        const char* Name;
        std::function<void()> Write;
        bool Effective;
    } writes[] = {
        {"Min", [&] { bar.SetMin(-1); }, true},
        {"same Min", [&] { bar.SetMin(-1); }, false},
        {"Max", [&] { bar.SetMax(50); }, true},
        {"same Max", [&] { bar.SetMax(50); }, false},
        {"Orientation", [&] { bar.SetOrientation(toLeft); }, true},
        {"same Orientation", [&] { bar.SetOrientation(toLeft); }, false},
        {"Position", [&] { bar.SetPosition(50); }, true},
        {"Position clamped to the same", [&] { bar.SetPosition(51); }, false},
        {"BorderWidth", [&] { bar.SetBorderWidth(2); }, true},
        {"same BorderWidth", [&] { bar.SetBorderWidth(2); }, false},
        {"Tint as system colour", [&] { bar.SetTint(clBtnFace); }, true},
        {"same system colour", [&] { bar.SetTint(clBtnFace); }, false},
        {"its plain colour", [&] { bar.SetTint(face); }, false},
        {"Color", [&] { bar.SetColor(0x010203); }, true},
        {"same Color", [&] { bar.SetColor(0x010203); }, false},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.Name);
        paints.Count = 0;
        w.Write();
        if (w.Effective) {
            // An effective write may be painted only later, so the test polls for up to 2 s; it
            // then demands exactly one paint, so the requests from one write must not paint twice.
            for (int waited = 0; paints.Count == 0 && waited < 2000; waited += 10)
                QTest::qWait(10);
            EXPECT_EQ(paints.Count, 1);
        } else {
            // A write that changes nothing gets 50 ms in which any paint would show up.
            QTest::qWait(50);
            EXPECT_EQ(paints.Count, 0);
        }
    }
}

} // namespace

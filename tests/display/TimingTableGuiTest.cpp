// The timing table: which texts each cell holds for the schedule and the run, how many
// rows and columns are drawn, and that each text sits centred and top-aligned in its
// 64 x 16 cell in the button colours without reaching outside it.
#include "display/Colors.h"
#include "display/ScanBitmaps.h"
#include "display/TimingTable.h"
#include "schedule/Schedule.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QRect>
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include <array>
#include <cstdlib>
#include <utility>
#include <string>

namespace {

constexpr TColor Face = 0x828180;
constexpr TColor Text = 0x102030;
// The paint box's size in the window.
constexpr int32_t BoxWidth = 321;
constexpr int32_t BoxHeight = 145;

TSchedule DefaultSchedule(int32_t count)
{
    TSchedule s;
    s.PSMax = PSLimit;
    s.PSCount = count;
    return s;
}

std::array<double, 16> Volts(double first)
{
    std::array<double, 16> volts{};
    for (size_t i = 0; i < volts.size(); ++i)
        volts[i] = first + static_cast<double>(i);
    return volts;
}

class TTimingTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = QApplication::palette();
        QPalette palette = FSaved;
        palette.setColor(QPalette::Button, ToQColor(Face));
        palette.setColor(QPalette::ButtonText, ToQColor(Text));
        QApplication::setPalette(palette);
        FBitmap.SetSize(BoxWidth, BoxHeight);
    }
    void TearDown() override { QApplication::setPalette(FSaved); }

    void Draw(const TSchedule& s, bool running, const std::array<double, 16>& volts = Volts(5))
    {
        FBitmap.SetBrushColor(clBlack); // the table sets its own
        DrawTimingTable(FBitmap, s, running, volts);
    }

    // The bounding box of the text pixels inside r; empty when there are none.
    QRect TextBox(const QRect& r)
    {
        QRect box;
        for (int32_t y = r.top(); y <= r.bottom(); ++y) {
            for (int32_t x = r.left(); x <= r.right(); ++x) {
                const TColor c = PixelToColor(FBitmap.GetPixel(x, y));
                EXPECT_TRUE(c == Face || c == Text) << "pixel " << x << "," << y;
                if (c == Text)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    static QRect Cell(int32_t row, int32_t column)
    {
        return QRect(TableCellWidth * column, TableCellHeight * row, TableCellWidth, TableCellHeight);
    }

    TScanBitmap FBitmap;
    QPalette FSaved;
};

TEST_F(TTimingTableTest, CellTextsFollowTheSchedule)
{
    TSchedule s = DefaultSchedule(6);
    s.PS[1].Off = 905; // PS2 opens beyond the end of the 900 s cycle
    const std::array<double, 16> volts = Volts(4.5678);
    const struct {
        int32_t Row, Column;
        bool Running;
        const char* Text;
    } cases[] = {
        {0, 0, false, "Relay"},  {0, 1, false, "Open Before"}, {0, 2, false, "Closed"},
        {0, 3, false, "Open After"}, {0, 4, false, "V"},      {1, 0, false, "PS1"},
        {1, 1, false, "0s"},     {1, 2, false, "16s"},         {1, 3, false, "14:44"},
        {2, 2, false, "15:04"},  {2, 3, false, "-5s"},         {1, 4, false, ""},
        {1, 4, true, "4.568"},   {3, 4, true, "6.568"},        {6, 0, false, "PS6"},
        {7, 0, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimingTableText(s, c.Row, c.Column, c.Running, volts), c.Text)
            << "row " << c.Row << " column " << c.Column;
    }
}

// A reading that is not a number shows as the fault message writes it.
TEST_F(TTimingTableTest, ReadingsThatAreNotNumbersShowInCapitals)
{
    const TSchedule s = DefaultSchedule(3);
    std::array<double, 16> volts{};
    volts[0] = std::numeric_limits<double>::quiet_NaN();
    volts[1] = std::numeric_limits<double>::infinity();
    volts[2] = -std::numeric_limits<double>::infinity();
    for (const auto& [row, text] : {std::pair{1, "NAN"}, {2, "INF"}, {3, "-INF"}})
        EXPECT_EQ(TimingTableText(s, row, 4, true, volts), text);
}

TEST_F(TTimingTableTest, DrawsARowPerRelayInUseAndTheVoltsOnlyDuringARun)
{
    const struct {
        int32_t Count;
        bool Running;
    } cases[] = {{1, false}, {1, true}, {8, false}, {8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Count << " relays, running " << c.Running);
        const TSchedule s = DefaultSchedule(c.Count);
        Draw(s, c.Running);
        EXPECT_EQ(TimingTableRows(s), c.Count + 1);
        for (int32_t row = 0; row < 9; ++row) {
            for (int32_t column = 0; column < 5; ++column) {
                const bool drawn = row <= c.Count && (column < 4 || c.Running);
                EXPECT_EQ(!TextBox(Cell(row, column)).isEmpty(), drawn) << "row " << row << " column " << column;
            }
        }
        // Outside the nine rows of five cells only the background.
        EXPECT_TRUE(TextBox(QRect(0, 144, BoxWidth, 1)).isEmpty());
        EXPECT_TRUE(TextBox(QRect(320, 0, 1, BoxHeight)).isEmpty());
    }
}

TEST_F(TTimingTableTest, CentresEachTextAtTheTopOfItsCell)
{
    const TSchedule s = DefaultSchedule(6);
    Draw(s, true);
    const QFontMetrics metrics(TimingTableFont());
    for (const auto& [row, column] : {std::pair{0, 0}, {0, 3}, {1, 3}, {4, 4}}) {
        SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
        const QRect cell = Cell(row, column);
        const QString text = QString::fromStdString(TimingTableText(s, row, column, true, Volts(5)));
        const int32_t left = (2 * cell.left() + TableCellWidth - metrics.horizontalAdvance(text)) / 2;
        const QRect box = TextBox(cell);
        // The glyphs start within their bearing of the text's left edge...
        EXPECT_GE(box.left(), left);
        EXPECT_LE(box.left(), left + 2);
        // ...and the text is as far from both sides of the cell, within a pixel of bearing.
        EXPECT_LE(std::abs((box.left() - cell.left()) - (cell.right() - box.right())), 3);
        EXPECT_LE(box.top() - cell.top(), metrics.ascent() - metrics.capHeight() + 1);
    }
}

TEST_F(TTimingTableTest, ClipsTextsToTheirCells)
{
    TSchedule s = DefaultSchedule(2);
    s.PS[0].Name.clear();
    Draw(s, true, Volts(123456789.25));
    TScanBitmap without;
    without.SetSize(BoxWidth, BoxHeight);
    DrawTimingTable(without, s, true, Volts(123456789.25));

    s.PS[0].Name = "PS1 of the burn-in rack";
    Draw(s, true, Volts(123456789.25));
    // The long name changes nothing outside its cell; the long volts stay in theirs.
    for (int32_t y = 0; y < BoxHeight; ++y) {
        for (int32_t x = 0; x < BoxWidth; ++x) {
            if (!Cell(1, 0).contains(x, y)) {
                ASSERT_EQ(FBitmap.GetPixel(x, y), without.GetPixel(x, y)) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(TextBox(Cell(1, 0)).isEmpty());
    EXPECT_FALSE(TextBox(Cell(1, 4)).isEmpty());
    EXPECT_TRUE(TextBox(QRect(320, 0, 1, BoxHeight)).isEmpty());
}

} // namespace

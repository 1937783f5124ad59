#pragma once

#include "schedule/Schedule.h"

#include <QFont>
#include <QRegion>
#include <array>
#include <cstdint>
#include <string>

class TScanBitmap;

// The timing table below the diagram: a header row and a row per relay in use with how
// long the relay stays open before it closes, closed, and open after it opens until the
// cycle ends, and during a run the volts last read on its channel.

constexpr int32_t TableCellWidth = 64;
constexpr int32_t TableCellHeight = 16;

// The header row and one row per relay in use.
int32_t TimingTableRows(const TSchedule& s);

// "V" shows only during a run.
int32_t TimingTableColumns(bool running);

// The text of a cell; row 0 holds the headers. The volts have three decimals and "." as
// the separator, as every volt text of the program; outside a run their cells are empty.
std::string TimingTableText(const TSchedule& s, int32_t row, int32_t column, bool running,
                            const std::array<double, 16>& scanVolts);

QFont TimingTableFont();

// Redraws the whole bitmap: button-face background, and each cell's text in the
// button-text colour, centred across the 64 × 16 cell, top-aligned, clipped to the cell.
void DrawTimingTable(TScanBitmap& bitmap, const TSchedule& s, bool running, const std::array<double, 16>& scanVolts);

// Every cell's text, row by row, for the most rows and columns the table can have; cells
// that are not drawn hold "".
constexpr int32_t TableRowLimit = PSLimit + 1;
constexpr int32_t TableColumnLimit = 5;
using TTimingTableTexts = std::array<std::array<std::string, TableColumnLimit>, TableRowLimit>;
TTimingTableTexts TimingTableTexts(const TSchedule& s, bool running, const std::array<double, 16>& scanVolts);

// Brings a bitmap that shows shown up to wanted by redrawing only the cells whose text
// differs, which gives the same pixels as DrawTimingTable. The area redrawn.
QRegion RedrawTimingTableCells(TScanBitmap& bitmap, const TTimingTableTexts& shown, const TTimingTableTexts& wanted);

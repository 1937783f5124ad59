#pragma once

#include "platform/Utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

// Text from the network made safe for a terminal, and measured in screen cells.
//
// Anything that could move the cursor, change the terminal's state or reorder what follows
// shows as a blank: C0 controls (ESC among them), DEL, C1 controls (CSI, OSC, ...), the
// bidi controls and marks, line and paragraph separators, and code points the terminal
// cannot print. Zero-width marks are dropped, bytes that are not UTF-8 show as U+FFFD, and
// wide characters count two cells. With unicode false (a terminal that does not take
// UTF-8) every non-ASCII character shows as "?", since its bytes could read as C1 there.
std::string TerminalText(std::string_view utf8, size_t maxCells, bool unicode = true);

// The cells that text made by TerminalText takes on the screen.
size_t TerminalCells(std::string_view text);

// Text made by TerminalText, cut to cells and padded with blanks to exactly that many.
std::string FitCells(std::string_view text, size_t cells, bool unicode = true);

// Whether the code point would act on the terminal instead of being shown.
bool IsTerminalControl(char32_t c);


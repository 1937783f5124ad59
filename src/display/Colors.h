#pragma once

#include "platform/TColor.h"

#include <QColor>
#include <cstdint>

// The one bridge between the program's 0x00BBGGRR colours and Qt. Every drawing code goes
// through it, so system colours resolve the same way everywhere.

// The plain colour of a system colour (top byte not 0), taken from the application's
// palette; a plain colour is given back unchanged. System colour indexes map to palette
// roles as the window system does: window = Base, window text = Text, button face =
// Button, button text = ButtonText, button shadow = Dark, button highlight = Light, and
// the rarer indexes to their nearest role (see Colors.cpp). An index the palette has no
// counterpart for gives black.
TColor ResolveSystemColor(TColor color);

// The colour for painting with Qt; system colours are resolved first.
QColor ToQColor(TColor color);

// A Qt colour as 0x00BBGGRR; its alpha is dropped.
TColor FromQColor(const QColor& color);

// A 32-bit bitmap pixel word holds blue in bits 0-7 and red in bits 16-23, the opposite
// order of TColor. The unused top byte is 0xFF, as Qt keeps it in 32-bit RGB images.
uint32_t ColorToPixel(TColor color);

// The colour of a pixel word; the top byte is ignored.
TColor PixelToColor(uint32_t pixel);

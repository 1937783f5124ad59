#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The platform's text-to-number conversions, used wherever the program reads a number
// that an operator typed or a file holds.

// Text to a 32-bit signed integer: optional leading blanks (spaces), an optional "+" or
// "-", then decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case;
// "-$10" is -16). Nothing may follow the digits, not even blanks. Gives no value for any
// other text or for a value outside the 32-bit signed range. Hexadecimal texts obey the
// same range as decimal ones: "$FFFFFFFF" is out of range rather than -1, and
// "-$80000000" is the smallest value.
std::optional<int32_t> TryStrToInt(std::string_view text);

// Text to a 64-bit float: blanks (spaces) around the number, an optional sign, digits with
// at most one decimal separator (the one given; "5." and ".5" are numbers), an optional
// exponent ("e" or "E", optional sign, digits). Independent of the C locale. Gives no
// value for any other text, for infinities, NaN and values that overflow a double; a
// value too small for a double reads as zero.
std::optional<double> TryStrToFloat(std::string_view text, char decimalSeparator = '.');

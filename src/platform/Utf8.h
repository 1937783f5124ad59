#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the program reads text from files and the network: a malformed, overlong or
// surrogate sequence reads as U+FFFD and costs one byte, so no input stops the reading.
constexpr char32_t ReplacementCharacter = 0xFFFD;

// The code point at text[i], advancing i past it.
char32_t NextCodePoint(std::string_view text, size_t& i);

// Every code point of the text, in order.
std::u32string DecodeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t c);

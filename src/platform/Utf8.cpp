/*
 * Decodes UTF-8 into code points without ever failing, and encodes code points back into UTF-8.
 * NextCodePoint reads one sequence from an index the caller holds, DecodeUtf8 runs it over a whole
 * text, and AppendUtf8 does the reverse for a single code point.
 */
#include "platform/Utf8.h"

#include <cstdint>

char32_t NextCodePoint(std::string_view text, size_t& i)
{
    // The lead byte is consumed before anything is checked, so every rejection below still moves i
    // on by exactly one byte.
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80)
        return lead;
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return ReplacementCharacter;
    }
    if (text.size() - i < static_cast<size_t>(length))
        return ReplacementCharacter;
    for (int k = 0; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return ReplacementCharacter;
        c = (c << 6) | (next & 0x3F);
    }
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is kept. The overlong C0 80 gives 0,
    // which is below least 0x80, so it is rejected.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return ReplacementCharacter;
    i += length;
    return c;
}

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    // A byte yields at most one code point, so this reserve is never exceeded.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out += NextCodePoint(text, i);
    return out;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

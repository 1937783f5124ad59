#include "watch/TerminalText.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace {

constexpr char32_t Replacement = 0xFFFD;

// How many cells a printable code point takes: 0 (a combining or other zero-width mark),
// 1 or 2; -1 when the terminal cannot print it. The C library's table is read in its
// built-in UTF-8 locale, whatever locale the program runs in.
locale_t Utf8Locale()
{
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8;
}

int Cells(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return 1;
    const locale_t utf8 = Utf8Locale();
    if (!utf8)
        return c == '?' ? 1 : -1;
    const locale_t previous = ::uselocale(utf8);
    const int cells = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(previous);
    return cells;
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

} // namespace

bool IsTerminalControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
           || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::u32string DecodeUtf8(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        out += valid ? c : Replacement;
        i += valid ? length : 1;
    }
    return out;
}

std::string TerminalText(std::string_view utf8, size_t maxCells, bool unicode)
{
    std::string out;
    size_t used = 0;
    unicode = unicode && Utf8Locale(); // without the widths, only ASCII can be measured
    for (char32_t c : DecodeUtf8(utf8)) {
        int cells = 0;
        if (IsTerminalControl(c)) {
            c = ' ';
            cells = 1;
        } else if (!unicode && c >= 0x80) {
            c = '?';
            cells = 1;
        } else {
            cells = Cells(c);
            if (cells < 0) {
                c = Replacement;
                cells = 1;
            }
        }
        if (cells == 0)
            continue;
        if (used + static_cast<size_t>(cells) > maxCells)
            break;
        used += static_cast<size_t>(cells);
        AppendUtf8(out, c);
    }
    return out;
}

size_t TerminalCells(std::string_view text)
{
    size_t cells = 0;
    for (char32_t c : DecodeUtf8(text))
        if (const int n = Cells(c); n > 0)
            cells += static_cast<size_t>(n);
    return cells;
}

std::string FitCells(std::string_view text, size_t cells, bool unicode)
{
    std::string out = TerminalText(text, cells, unicode);
    out.append(cells - TerminalCells(out), ' ');
    return out;
}

#include "watch/TerminalText.h"

#include "platform/Utf8.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace {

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

} // namespace

bool IsTerminalControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
           || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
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
                c = ReplacementCharacter;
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

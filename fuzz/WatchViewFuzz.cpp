// The watch view over whatever a broker user publishes: no control character of any kind
// (C0, DEL, C1, bidi controls, line separators) in what it prints, and every line within
// the terminal's width and the table within its rows.
//
// The input: the terminal's columns and rows and whether it takes UTF-8 (three bytes), then
// messages separated by NUL, each a topic, a tab and the payload.

#include "FuzzProperty.h"
#include "watch/LabBoard.h"
#include "watch/TerminalText.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <locale.h>
#include <string>
#include <string_view>

namespace {

// Written out here rather than taken from the watcher, so a gap in its list shows.
bool Acts(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
           || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The screen cells of a line, counted apart from the watcher's own count.
size_t Cells(const std::string& line)
{
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = ::uselocale(utf8);
    size_t cells = 0;
    for (char32_t c : DecodeUtf8(line))
        cells += static_cast<size_t>(std::max(::wcwidth(static_cast<wchar_t>(c)), 0));
    ::uselocale(previous);
    return cells;
}

void RequireSafe(const std::string& line, size_t columns, bool unicode)
{
    for (char32_t c : DecodeUtf8(line))
        Require(!Acts(c), "no control character in a printed line");
    Require(TerminalText(line, SIZE_MAX) == line, "a printed line is clean, valid UTF-8");
    Require(Cells(line) <= columns, "every line within the width");
    if (!unicode)
        for (char c : line)
            Require(static_cast<unsigned char>(c) < 0x80, "ASCII only for a terminal without UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const TScreen screen{data[0], data[1], (data[2] & 1) != 0};
    std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    TLabBoard board;
    while (!rest.empty()) {
        const std::string_view message = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(std::min(rest.size(), message.size() + 1));
        const size_t tab = message.find('\t');
        if (tab == std::string_view::npos)
            continue;
        if (const auto station = board.Apply(message.substr(0, tab), message.substr(tab + 1))) {
            const std::string line = StationLine(*station, board.Stations().at(*station), station->size(), SIZE_MAX,
                                                 screen.Unicode);
            RequireSafe(line, SIZE_MAX, screen.Unicode);
        }
    }
    const std::vector<std::string> table = WatchTable(board, "MQTT: watching mqtt://broker", screen);
    Require(table.size() <= std::max<size_t>(screen.Rows, 4) - 1, "the table within the terminal's rows");
    for (const std::string& line : table)
        RequireSafe(line, std::max<size_t>(screen.Columns, 1), screen.Unicode);
    return 0;
}

// What the watcher makes of the stations' messages: one line per station, changed only
// when something shown changes, a fault kept after it clears, and nothing from topics or
// payloads that are not a station's. Any broker user can publish there, so the table is
// safe and bounded whatever arrives.
#include "watch/LabBoard.h"
#include "watch/TerminalText.h"

#include <gtest/gtest.h>

namespace {

// What a line would do on a terminal beyond showing text.
bool HasControl(const std::string& line)
{
    // U+FFFD counts as a failure here, because it stands for bytes that were not valid UTF-8.
    for (char32_t c : DecodeUtf8(line))
        if (IsTerminalControl(c) || c == 0xFFFD)
            return true;
    return false;
}

std::string Status(const std::string& state, const std::string& more = "")
{
    // The status always reports 3 cycles and 60 s left, so lines end in "3" and "0:01:00". `more`
    // goes in just before the closing brace, so it must start with a comma.
    return R"({"state":")" + state + R"(","cycles_completed":3,"overall_left":60)" + more + "}";
}

} // namespace

TEST(LabBoardTest, OneLinePerStationFromItsThreeTopics)
{
    TLabBoard board;
    EXPECT_EQ(board.Apply("kadmor6/bench-14/online", "true"), "bench-14");
    EXPECT_EQ(board.Apply("kadmor6/bench-14/status",
                          R"({"state":"running","cycles_completed":12,"overall_left":3725,"fault":"","relays":[]})"),
              "bench-14");
    // Apply returns the station's name when its line changed and a false value otherwise. An extra
    // field such as cycle_time changes nothing shown.
    EXPECT_FALSE(board.Apply("kadmor6/bench-14/status",
                             R"({"state":"running","cycles_completed":12,"overall_left":3725,"fault":"","cycle_time":3})"))
        << "nothing shown changed";
    EXPECT_EQ(board.Apply("kadmor6/bench-14/events", R"({"event":"fault","message":"PS2, expected 12V, got 3V."})"),
              "bench-14");
    EXPECT_FALSE(board.Apply("kadmor6/bench-14/events", R"({"event":"log_row"})"));
    // The empty fault in this status does not clear LastFault, but the new state changes the line.
    EXPECT_EQ(board.Apply("kadmor6/bench-14/status", R"({"state":"halted","cycles_completed":12,"overall_left":3725,"fault":""})"),
              "bench-14");
    EXPECT_EQ(board.Apply("kadmor6/b2/online", "false"), "b2");

    const TStationView& view = board.Stations().at("bench-14");
    EXPECT_EQ(view.LastFault, "PS2, expected 12V, got 3V."); // kept after the status cleared it
    EXPECT_EQ(StationLine("bench-14", view, 10),
              "bench-14    online   halted              12      1:02:05  PS2, expected 12V, got 3V.");
    EXPECT_EQ(StationLine("b2", board.Stations().at("b2"), 10),
              "b2          OFFLINE  -                    0      0:00:00");
    EXPECT_EQ(StationHeader(10), "STATION     ONLINE   STATE           CYCLES         LEFT  LAST FAULT");
    // An empty view shows "?" for online, "-" for state, 0 cycles and 0:00:00.
    EXPECT_EQ(StationLine("x", TStationView{}, 1), "x  ?        -                    0      0:00:00");

    // Only a run_started event clears the kept fault.
    EXPECT_EQ(board.Apply("kadmor6/bench-14/events", R"({"event":"run_started"})"), "bench-14");
    EXPECT_EQ(board.Stations().at("bench-14").LastFault, "");
}

TEST(LabBoardTest, IgnoresWhatIsNotAStationsMessage)
{
    TLabBoard board;
    // Online takes only "true" or "false". A status without a state, an unknown subtopic, or a
    // different prefix is dropped, and no station is created.
    EXPECT_FALSE(board.Apply("kadmor6/bench/online", "yes"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/status", "not json"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/status", R"({"cycles_completed":3})"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/other", "true"));
    EXPECT_FALSE(board.Apply("elsewhere/bench/online", "true"));
    EXPECT_TRUE(board.Stations().empty());
}

// Every code point that acts on a terminal shows as a blank, in the stored texts and so in
// every line; the columns stay where they are.
TEST(LabBoardTest, WhatAStationSendsCannotActOnTheTerminal)
{
    struct TCase {
        const char* What;
        std::string Payload;
        std::string State;
        std::string Fault;
    };
    // The state column is ten cells, so "run [2Jning" is cut to "run [2Jnin". Six two-cell
    // characters are cut to five, and a lone surrogate in the JSON becomes "?".
    const TCase cases[] = {
        {"C0: ESC, CR LF", Status(R"(run\u001b[2Jning)", R"(,"fault":"a\r\nb")"), "run [2Jnin", "a  b"},
        {"C1: CSI clears the screen", Status(R"(\u009b2J)"), " 2J", ""},
        {"C1: OSC 8 starts a link", Status("halted", R"(,"fault":"\u009d8;;http://x\u009cclick")"), "halted",
         " 8;;http://x click"},
        {"DEL", Status(R"(a\u007fb)"), "a b", ""},
        {"bidi overrides and isolates", Status("ok", R"(,"fault":"PS1 \u202egnorw\u202c \u2067x\u2069")"), "ok",
         "PS1  gnorw   x "},
        {"line separator", Status("ok", R"(,"fault":"a\u2028b")"), "ok", "a b"},
        {"zero-width marks are dropped", Status(R"(e\u0301\u200b!)"), "e!", ""},
        {"wide characters count two cells", Status(R"(\u904b\u8ee2\u4e2d\u904b\u8ee2\u4e2d)"),
         "\u904b\u8ee2\u4e2d\u904b\u8ee2", ""},
        {"a lone surrogate", Status(R"(\ud800x)"), "?x", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLabBoard board;
        // A fresh board per case means "b" is always new, so Apply must report it.
        ASSERT_TRUE(board.Apply("kadmor6/b/status", c.Payload));
        const TStationView& view = board.Stations().at("b");
        EXPECT_EQ(view.State, c.State);
        EXPECT_EQ(view.LastFault, c.Fault);
        const std::string line = StationLine("b", view, 7);
        // 53 cells take name, online, state, cycles and left with their gaps and drop the fault.
        // The line must still end with the cycles and left in place.
        EXPECT_TRUE(TerminalText(line, 7 + 2 + 7 + 2 + 10 + 2 + 10 + 2 + 11).ends_with(" 3      0:01:00"))
            << "the columns stay aligned: " << line;
    }
}

TEST(LabBoardTest, CountsThatNoRunHasShowAsUnknown)
{
    struct TCase {
        const char* Cycles;
        const char* Left;
        const char* Shown; // the two columns
    };
    const TCase cases[] = {
        {"12", "3725", "        12      1:02:05"},
        {"-1", "-2147483648", "         ?            ?"},
        {"2147483647", "359999999", "2147483647  99999:59:59"},
        {"1e300", "360000000", "         ?            ?"},
        {"1.5", "\"60\"", "         ?            ?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Shown);
        TLabBoard board;
        board.Apply("kadmor6/b/status", std::string(R"({"state":"running","cycles_completed":)") + c.Cycles
                                            + R"(,"overall_left":)" + c.Left + "}");
        // The offset skips the name, online and state columns with their gaps, leaving cycles (10
        // cells), a gap and left (11 cells).
        EXPECT_EQ(StationLine("b", board.Stations().at("b"), 1).substr(1 + 2 + 7 + 2 + 10 + 2), c.Shown);
    }
}

// A flood costs bounded memory and time: payloads over the cap and stations past the
// limit are counted, not kept; each text is cut to its column; the table never has more
// rows than the screen, nor a line wider.
TEST(LabBoardTest, AFloodIsBoundedAndCounted)
{
    TLabBoard board;
    // A 1 MiB payload is over the cap, so it is dropped whole and counted, and its station is
    // never created.
    const std::string hugeFault(1 << 20, 'F');
    EXPECT_FALSE(board.Apply("kadmor6/big/status", Status("halted", R"(,"fault":")" + hugeFault + "\"")));
    EXPECT_EQ(board.OversizePayloads(), 1u);
    EXPECT_TRUE(board.Stations().empty());

    // Leaving 100 bytes for the JSON around the fault keeps the payload under the cap. One 'L' is
    // one cell, so the byte size equals the cell count.
    const std::string longFault(MaxWatchPayloadBytes - 100, 'L');
    ASSERT_TRUE(board.Apply("kadmor6/long/status", Status("halted", R"(,"fault":")" + longFault + "\"")));
    EXPECT_EQ(board.Stations().at("long").LastFault.size(), MaxFaultCells);

    for (int i = 0; i < 10'000; ++i)
        board.Apply("kadmor6/s" + std::to_string(i) + "/online", "true");
    EXPECT_EQ(board.Stations().size(), MaxWatchedStations);
    // "long" already holds one place, so 499 of the 10,000 new stations fit and 9,501 messages are
    // counted as unshown.
    EXPECT_EQ(board.UnshownStationMessages(), 10'000 - MaxWatchedStations + 1);
    EXPECT_EQ(IgnoredText(board), "ignored: 1 messages over 16384 bytes, 9501 messages of stations past the first 500");

    for (const TScreen screen : {TScreen{80, 24, true}, TScreen{20, 5, true}, TScreen{1, 1, false}}) {
        SCOPED_TRACE(screen.Columns);
        const std::vector<std::string> table = WatchTable(board, "MQTT: watching mqtt://broker", screen);
        // The table is one line shorter than the screen, and never fewer than three lines.
        ASSERT_EQ(table.size(), std::max<size_t>(screen.Rows, 4) - 1);
        for (const std::string& line : table)
            EXPECT_LE(TerminalCells(line), screen.Columns) << line;
        // Three of the table's lines are not station rows, so the last line counts the stations
        // left out. On an 80×24 screen, 20 rows are shown and "480 more" is reported.
        EXPECT_EQ(table.back(), TerminalText("... " + std::to_string(MaxWatchedStations - (table.size() - 3))
                                                 + " more stations (a taller terminal shows them)",
                                             screen.Columns));
    }
}

TEST(LabBoardTest, ALineWiderThanTheTerminalIsCutToItsWidth)
{
    TLabBoard board;
    board.Apply("kadmor6/bench-01/status",
                Status("halted", R"(,"fault":"PS2, expected 5V, got 4.2V. Click Reset or Resume to clear this fault.")"));
    board.Apply("kadmor6/bench-02/status", Status(R"(\u904b\u8ee2)", R"(,"fault":"\u904b\u8ee2\u4e2d\u904b\u8ee2\u4e2d")"));
    const std::vector<std::string> table = WatchTable(board, "MQTT: watching mqtt://broker.lab", TScreen{61, 24, true});
    // Title, header and two station rows, with no "more" line when every station fits.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[2], "bench-01  ?        halted               3      0:01:00  PS2, ");
    EXPECT_EQ(table[3], "bench-02  ?        \u904b\u8ee2                 3      0:01:00  \u904b\u8ee2");
    // The 61-column screen gets 60 cells, because the next wide character would cross the edge.
    EXPECT_EQ(TerminalCells(table[3]), 60u) << "a wide character that would cross the edge is left out";

    const std::vector<std::string> ascii = WatchTable(board, "", TScreen{80, 24, false});
    // In ASCII each non-ASCII character becomes one "?" whatever its width. With 80 columns, none
    // of the six are cut.
    EXPECT_EQ(ascii[3], "bench-02  ?        ??                   3      0:01:00  ??????")
        << "a terminal that does not take UTF-8 gets ASCII";
    for (const std::string& line : ascii)
        EXPECT_FALSE(HasControl(line));
}

TEST(LabBoardTest, TerminalTextOfBytesThatAreNotUtf8)
{
    struct TCase {
        std::string In;
        std::string Out;
    };
    // In UTF-8 output each byte of an invalid sequence becomes its own U+FFFD, while a correctly
    // encoded C1 code becomes a blank.
    const TCase cases[] = {
        {"plain", "plain"},
        {"\xC2\x9B" "2J", " 2J"},                          // C1 in UTF-8
        {"\x9B" "2J", "\uFFFD2J"},                         // C1 as a raw byte
        {"\xC0\x80", "\uFFFD\uFFFD"},                      // an overlong NUL
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"ab\xE2\x82", "ab\uFFFD\uFFFD"},                  // cut short
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TerminalText(c.In, 100), c.Out);
        // The same input in ASCII mode must carry neither controls nor U+FFFD.
        EXPECT_FALSE(HasControl(TerminalText(c.In, 100, false)));
    }
}

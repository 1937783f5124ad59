// What the watcher makes of the stations' messages: one line per station, changed only
// when something shown changes, a fault kept after it clears, and nothing from topics or
// payloads that are not a station's.
#include "watch/LabBoard.h"

#include <gtest/gtest.h>

TEST(LabBoardTest, OneLinePerStationFromItsThreeTopics)
{
    TLabBoard board;
    EXPECT_EQ(board.Apply("kadmor6/bench-14/online", "true"), "bench-14");
    EXPECT_EQ(board.Apply("kadmor6/bench-14/status",
                          R"({"state":"running","cycles_completed":12,"overall_left":3725,"fault":"","relays":[]})"),
              "bench-14");
    EXPECT_FALSE(board.Apply("kadmor6/bench-14/status",
                             R"({"state":"running","cycles_completed":12,"overall_left":3725,"fault":"","cycle_time":3})"))
        << "nothing shown changed";
    EXPECT_EQ(board.Apply("kadmor6/bench-14/events", R"({"event":"fault","message":"PS2, expected 12V, got 3V."})"),
              "bench-14");
    EXPECT_FALSE(board.Apply("kadmor6/bench-14/events", R"({"event":"log_row"})"));
    EXPECT_EQ(board.Apply("kadmor6/bench-14/status", R"({"state":"halted","cycles_completed":12,"overall_left":3725,"fault":""})"),
              "bench-14");
    EXPECT_EQ(board.Apply("kadmor6/b2/online", "false"), "b2");

    const TStationView& view = board.Stations().at("bench-14");
    EXPECT_EQ(view.LastFault, "PS2, expected 12V, got 3V."); // kept after the status cleared it
    EXPECT_EQ(StationLine("bench-14", view, 10),
              "bench-14    online   halted          12    1:02:05  PS2, expected 12V, got 3V.");
    EXPECT_EQ(StationLine("b2", board.Stations().at("b2"), 10), "b2          OFFLINE  -                0    0:00:00");
    EXPECT_EQ(StationHeader(10), "STATION     ONLINE   STATE       CYCLES       LEFT  LAST FAULT");
    EXPECT_EQ(StationLine("x", TStationView{}, 1), "x  ?        -                0    0:00:00");

    EXPECT_EQ(board.Apply("kadmor6/bench-14/events", R"({"event":"run_started"})"), "bench-14");
    EXPECT_EQ(board.Stations().at("bench-14").LastFault, "");
}

TEST(LabBoardTest, IgnoresWhatIsNotAStationsMessage)
{
    TLabBoard board;
    EXPECT_FALSE(board.Apply("kadmor6/bench/online", "yes"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/status", "not json"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/status", R"({"cycles_completed":3})"));
    EXPECT_FALSE(board.Apply("kadmor6/bench/other", "true"));
    EXPECT_FALSE(board.Apply("elsewhere/bench/online", "true"));
    EXPECT_TRUE(board.Stations().empty());

    // Control characters would move the terminal's cursor.
    board.Apply("kadmor6/bench/status", "{\"state\":\"run\\u001b[2Jning\",\"fault\":\"a\\r\\nb\"}");
    EXPECT_EQ(board.Stations().at("bench").State, "run [2Jning");
    EXPECT_EQ(board.Stations().at("bench").LastFault, "a  b");
}

// The USB HID relay boards' reports and the choice of board. No virtual HID device can be
// made where these tests run (no /dev/uhid), so the board is TFakeHid in place of hidapi's
// calls: the tests check the bytes each report carries, through the same layer (THidApi)
// the program calls hidapi with, and how the state report and the board's id are read.
#include "FakeHid.h"
#include "board/HidRelayBoard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using TBytes = std::vector<unsigned char>;

TBytes Report(unsigned char command, unsigned char relay = 0) { return {0x00, command, relay, 0, 0, 0, 0, 0, 0}; }

// Switching through the board's own reports, each confirmed by reading the state back.
TEST(HidRelayBoard, SwitchesOneRelayOrAllOfThemWithTheBoardsReports)
{
    auto hid = std::make_shared<TFakeHid>();
    const size_t index = hid->Add({});
    THidRelayBoard board(hid, "AB12C", 2);
    ASSERT_EQ(board.Connect().Code, 0u);
    EXPECT_EQ(board.Found(), "USBRelay2 'AB12C' at /dev/hidraw0");

    struct TStep {
        uint8_t From, To; // program words: set bit = open
        std::vector<TBytes> Sent;
    };
    const TStep steps[] = {
        {0xFF, 0xFE, {Report(0xFF, 1)}},                    // relay 1 on
        {0xFE, 0xFC, {Report(0xFE)}},                       // both on: the all-on report
        {0xFC, 0xFF, {Report(0xFC)}},                       // both off: the all-off report
        {0xFF, 0xFD, {Report(0xFF, 2)}},                    // relay 2 on
        {0xFD, 0xFE, {Report(0xFD, 2), Report(0xFF, 1)}},   // off first, then on
    };
    for (const TStep& step : steps) {
        hid->Change(index, [](TFakeHid::TBoard& b) { b.Sent.clear(); });
        TLinkFailure failure;
        ASSERT_TRUE(board.SwitchRelays(step.To, step.From, failure)) << failure.Reason;
        EXPECT_EQ(hid->Board(index).Sent, step.Sent) << int(step.To);
        EXPECT_EQ(board.ReadRelays(failure), step.To) << failure.Reason;
    }
}

// A board with more relays than the rig file gives it: its others are never touched, so
// "all" goes relay by relay; the program's relays past its count cannot close.
TEST(HidRelayBoard, LeavesTheBoardsOtherRelaysAlone)
{
    auto hid = std::make_shared<TFakeHid>();
    const size_t index = hid->Add([](TFakeHid::TBoard& b) { b.Product = "USBRelay4"; b.On = 0b1000; });
    THidRelayBoard board(hid, "", 2);
    ASSERT_EQ(board.Connect().Code, 0u);
    TLinkFailure failure;
    EXPECT_EQ(board.ReadRelays(failure), 0xFF) << "relay 4 is not the program's";
    ASSERT_TRUE(board.SwitchRelays(0xFC, std::nullopt, failure));
    EXPECT_EQ(hid->Board(index).Sent, (std::vector<TBytes>{Report(0xFF, 1), Report(0xFF, 2)}));
    EXPECT_EQ(hid->Board(index).On, 0b1011);
    EXPECT_FALSE(board.SwitchRelays(0xF8, 0xFC, failure));
    EXPECT_EQ(failure.Code, HidRelayStatus::WrongState);
    EXPECT_EQ(failure.Reason, "relay 3 is past the 2 relays the rig file gives the board");
}

// The state report as hidapi returns it: the report id in byte 0 and counted in the length.
TEST(HidRelayReports, StateReportGivesTheIdAndTheRelays)
{
    const THidRelayReport full = {0x00, 'Q', 'W', 'E', 'R', 0x01, 0x00, 0x00, 0b0101};
    const std::optional<THidRelayState> state = ParseStateReport(full, 9);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Id, "QWER?");
    EXPECT_EQ(state->On, 0b0101);
    EXPECT_FALSE(ParseStateReport(full, 8)) << "8 is one data byte short: the report id counts";
    EXPECT_FALSE(ParseStateReport(full, -1));
    EXPECT_EQ(ProgramMask(0b0101, 8), 0xFA);
    EXPECT_EQ(ProgramMask(0b0101, 2), 0xFE);

    for (const auto& [product, relays] : std::vector<std::pair<std::string, int32_t>>{
             {"USBRelay1", 1}, {"USBRelay8", 8}, {"USBRelay0", 0}, {"USBRelay9", 0}, {"USBRelay", 0}, {"USBRelay10", 0}, {"usbrelay2", 0}})
        EXPECT_EQ(HidRelayCount(product), relays) << product;
}

TEST(HidRelayReports, ChoosesTheBoardByIdOrTheOnlyOne)
{
    const THidRelayCandidate a{"/dev/hidraw1", "USBRelay2", 2, "AAAAA", ""};
    const THidRelayCandidate b{"/dev/hidraw2", "USBRelay8", 8, "BBBBB", ""};
    const THidRelayCandidate locked{"/dev/hidraw3", "USBRelay2", 2, "", "cannot open: Permission denied"};
    const THidRelayCandidate twin{"/dev/hidraw4", "USBRelay2", 2, "AAAAA", ""};
    struct TCase {
        std::vector<THidRelayCandidate> Found;
        std::string Wanted;
        std::optional<size_t> Chosen;
        std::string Error;
    };
    const TCase cases[] = {
        {{a}, "", 0, ""},
        {{a, b}, "BBBBB", 1, ""},
        {{locked, b}, "BBBBB", 1, ""},
        {{}, "", std::nullopt, "no USB HID relay board (16c0:05df) found"},
        {{}, "AAAAA", std::nullopt, "no USB HID relay board (16c0:05df) found"},
        {{a, locked}, "",
         std::nullopt, "several USB HID relay boards found: 'AAAAA' (/dev/hidraw1), /dev/hidraw3 (cannot open: Permission denied); "
                       "name one by its id in the rig file"},
        {{locked}, "", std::nullopt, "the board at /dev/hidraw3: cannot open: Permission denied"},
        {{a, locked}, "BBBBB",
         std::nullopt, "no USB HID relay board with the id 'BBBBB'; found 'AAAAA' (/dev/hidraw1), /dev/hidraw3 (cannot open: "
                       "Permission denied)"},
        {{a, twin}, "AAAAA",
         std::nullopt, "two boards have the id 'AAAAA': /dev/hidraw1 and /dev/hidraw4; keep one plugged in, or give one another id"},
    };
    for (const TCase& c : cases) {
        const THidRelayChoice choice = ChooseHidRelayBoard(c.Found, c.Wanted);
        EXPECT_EQ(choice.Index, c.Chosen) << c.Error;
        EXPECT_EQ(choice.Error, c.Error);
    }
}

// What the survey and a connection make of boards that cannot be used, in hidapi's words.
TEST(HidRelayBoard, SaysWhyABoardCannotBeUsed)
{
    auto hid = std::make_shared<TFakeHid>();
    hid->Add([](TFakeHid::TBoard& b) {
        b.Path = "/dev/hidraw1";
        b.OpenRefusal = "Failed to open a device with path '/dev/hidraw1': Permission denied";
    });
    hid->Add([](TFakeHid::TBoard& b) { b.Path = "/dev/hidraw2"; b.Id = "NOSTA"; b.NoState = true; });
    hid->Add([](TFakeHid::TBoard& b) { b.Path = "/dev/hidraw3"; b.Product = "USBRelayX"; b.Id = "ODDPR"; });
    const size_t two = hid->Add([](TFakeHid::TBoard& b) { b.Path = "/dev/hidraw4"; b.Id = "TWO22"; });
    std::string error;
    const std::vector<THidRelayCandidate> found = SurveyHidRelayBoards(*hid, error);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].Problem, "cannot open: Failed to open a device with path '/dev/hidraw1': Permission denied");
    EXPECT_EQ(found[1].Problem, "unsupported: cannot report its state (ioctl (GFEATURE): Broken pipe)");
    EXPECT_EQ(found[2].Problem, "unsupported: product 'USBRelayX' is not USBRelay1 to USBRelay8");
    EXPECT_EQ(found[3].Problem, "");
    EXPECT_EQ(found[3].Id, "TWO22");
    EXPECT_EQ(found[3].Relays, 2);

    const TLinkFailure tooMany = THidRelayBoard(hid, "TWO22", 4).Connect();
    EXPECT_EQ(tooMany.Code, HidRelayStatus::NotFound);
    EXPECT_EQ(tooMany.Reason, "board 'TWO22' (/dev/hidraw4) has 2 relays; the rig file asks for 4");

    // Unplugged while open: the next report fails with hidapi's reason.
    THidRelayBoard board(hid, "TWO22", 2);
    ASSERT_EQ(board.Connect().Code, 0u);
    hid->Change(two, [](TFakeHid::TBoard& b) { b.Present = false; });
    TLinkFailure failure;
    EXPECT_FALSE(board.ReadRelays(failure));
    EXPECT_EQ(failure.Code, HidRelayStatus::Lost);
    EXPECT_EQ(failure.Reason, "cannot read the relays' state: ioctl (GFEATURE): No such device");
    EXPECT_FALSE(board.SwitchRelays(0xFE, 0xFF, failure));
    EXPECT_EQ(failure.Reason, "cannot switch relay 1 on: ioctl (SFEATURE): No such device");
}

// The real layer where no board can be: hidapi's own words for a node that is not there.
TEST(HidRelayBoard, TheSystemsHidapiSaysWhyAPathCannotBeOpened)
{
    std::string error;
    EXPECT_EQ(SystemHidApi()->OpenPath("/nonexistent/hidraw9", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/hidraw9"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
}

} // namespace

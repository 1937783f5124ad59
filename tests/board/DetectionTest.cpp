// Board detection: which product IDs count as which board, the order of library calls,
// the highest matching index winning, the relay state read twice at most, and the caption.
#include "board/Detection.h"

#include "ScriptedFendra.h"

#include <gtest/gtest.h>

namespace {

using TCall = TScriptedFendra::TCall;

// Adc IDs are compared on the low 16 bits with bit 8 cleared, so 0x8142 reads as 0x8042 and
// counts, and 0x8040 to 0x8044 match while 0x803F and 0x8045 do not. Relay IDs are compared on
// bits 8 and 16 to 31 as well, and match 0x8010 and 0x8014 but not 0x8012 between them.
TEST(ProductIdRules, ClassifyIds)
{
    struct TCase {
        uint32_t Id;
        bool Adc;
        bool Relay;
    };
    const TCase cases[] = {
        {0x8040, true, false},
        {0x8044, true, false},
        {0x8142, true, false},     // bit 8 ignored
        {0xABCD8043, true, false}, // bits 16 to 31 ignored
        {0x803F, false, false},
        {0x8045, false, false},
        {0x8114, false, false},    // relay IDs compare bit 8 too
        {0x8014, false, true},
        {0x8010, false, true},
        {0x18014, false, false},   // and bits 16 to 31
        {0x8012, false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsAdcProduct(c.Id), c.Adc) << std::hex << c.Id;
        EXPECT_EQ(IsRelayProduct(c.Id), c.Relay) << std::hex << c.Id;
    }
}

TEST(DetectCaption, NamesEachBoardOrItsAbsence)
{
    // An index of -1 means no board was found. The three lines are joined by CRLF.
    EXPECT_EQ(DetectCaption(-1, -1), "Detected:\r\nNO Relays\r\nNO A/D");
    EXPECT_EQ(DetectCaption(3, 0), "Detected:\r\nRelays @ 3\r\nA/D @ 0");
    EXPECT_EQ(DetectCaption(31, -1), "Detected:\r\nRelays @ 31\r\nNO A/D");
    // The optional names go in brackets after each index. The 70-character name comes back cut to
    // 60 characters, while the 16-character one is kept whole.
    EXPECT_EQ(DetectCaption(0, 1, "KEYSIGHT,E36313A", std::string(70, 'x')),
              "Detected:\r\nRelays @ 0 (KEYSIGHT,E36313A)\r\nA/D @ 1 (" + std::string(60, 'x') + ")");
}

TEST(DetectBoards, NoDevicesFindsNothingAndKeepsTheRelayState)
{
    TScriptedFendra lib;
    // With no relay board read, the passed 0xFA comes back unchanged as the relay state.
    const TDetection found = DetectBoards(lib, 0xFA);
    EXPECT_EQ(found.RelayDevice, -1);
    EXPECT_EQ(found.AdcDevice, -1);
    EXPECT_EQ(found.RelayState, 0xFAu);
    EXPECT_EQ(DetectCaption(found.RelayDevice, found.AdcDevice), "Detected:\r\nNO Relays\r\nNO A/D");
}

TEST(DetectBoards, ClosesAllIndexesThenQueriesReportedDevicesInOrder)
{
    TScriptedFendra lib;
    lib.AddDevice(0, 0x8040);
    lib.AddDevice(3, 0x8014);
    lib.AddDevice(9, 0x1234);
    lib.SetRelayState(3, 0xFE);

    const TDetection found = DetectBoards(lib, 0xFF);
    EXPECT_EQ(found.RelayDevice, 3);
    EXPECT_EQ(found.AdcDevice, 0);
    EXPECT_EQ(found.RelayState, 0xFEu);

    const auto& calls = lib.Calls();
    // 32 closes, 1 GetDevices, 3 queries (devices 0, 3 and 9) and 1 relay read at device 3 make 37
    // calls.
    ASSERT_EQ(calls.size(), 32u + 1 + 3 + 1);
    for (int32_t j = 0; j < 32; ++j) {
        EXPECT_EQ(calls[j].Call, TCall::CloseDevice);
        EXPECT_EQ(calls[j].Device, j);
    }
    EXPECT_EQ(calls[32].Call, TCall::GetDevices);
    EXPECT_EQ(calls[33].Call, TCall::QueryDeviceInfo);
    EXPECT_EQ(calls[33].Device, 0);
    // The four trailing pointers of QueryDeviceInfo are passed as null.
    EXPECT_TRUE(calls[33].NullExtras);
    EXPECT_EQ(calls[34].Device, 3);
    EXPECT_EQ(calls[35].Call, TCall::ReadAll);
    EXPECT_EQ(calls[35].Device, 3);
    // Device 9 has the unknown ID 0x1234: it is queried, but nothing follows it and it matches
    // neither board.
    EXPECT_EQ(calls[36].Device, 9);
}

TEST(DetectBoards, HighestMatchingIndexWins)
{
    TScriptedFendra lib;
    lib.AddDevice(2, 0x8041);
    lib.AddDevice(5, 0x8042);
    lib.AddDevice(6, 0x8010);
    lib.AddDevice(31, 0x8014);
    lib.SetRelayState(31, 0xF0);
    const TDetection found = DetectBoards(lib, 0xFF);
    // Both 2 and 5 are A/D boards and 5 is kept. Likewise 31 beats 6 for the relays, and the state
    // comes from board 31.
    EXPECT_EQ(found.AdcDevice, 5);
    EXPECT_EQ(found.RelayDevice, 31);
    EXPECT_EQ(found.RelayState, 0xF0u);
}

TEST(DetectBoards, FailedQuerySkipsTheDevice)
{
    TScriptedFendra lib;
    lib.AddDevice(2, 0x8040);
    lib.AddDevice(5, 0x8040);
    // Any nonzero query result, even one as large as 4000000000, skips that device and is written
    // into Failures, so the A/D board at 2 is kept.
    lib.SetResult(TCall::QueryDeviceInfo, 5, 4000000000u);
    const TDetection found = DetectBoards(lib, 0xFF);
    EXPECT_EQ(found.AdcDevice, 2);
    EXPECT_EQ(found.Failures, "Error 4000000000 querying device 5; skipped.");
}

TEST(DetectBoards, RelayStateKeepsOnlyTheLowByte)
{
    TScriptedFendra lib;
    lib.AddDevice(1, 0x8014);
    lib.SetRelayState(1, 0x1FE);
    const TDetection found = DetectBoards(lib, 0xFF);
    EXPECT_EQ(found.RelayDevice, 1);
    // The read gives 0x1FE, and only its low byte 0xFE is kept.
    EXPECT_EQ(found.RelayState, 0xFEu);
}

TEST(DetectBoards, RelayStateIsReadASecondTimeAfterAFailure)
{
    TScriptedFendra lib;
    lib.AddDevice(4, 0x8014);
    lib.SetRelayState(4, 0xFC);
    // Only the first ReadAll at 4 returns 9. The second read returns the set state 0xFC, and the
    // board is taken.
    lib.QueueResult(TCall::ReadAll, 4, 9);
    const TDetection found = DetectBoards(lib, 0xFF);
    EXPECT_EQ(found.RelayDevice, 4);
    EXPECT_EQ(found.RelayState, 0xFCu);
    EXPECT_EQ(lib.CallsOf(TCall::ReadAll).size(), 2u);
    EXPECT_EQ(found.Failures, "Error 9 reading relays at 4; read again.");
}

TEST(DetectBoards, RelayBoardThatCannotBeReadIsNotTaken)
{
    TScriptedFendra lib;
    lib.AddDevice(4, 0x8014);
    lib.QueueResult(TCall::ReadAll, 8);
    // The queued 8 answers the first read and 9 every later one. The message gives the last code
    // and "twice", and failures from separate devices are joined by a space in scan order.
    lib.SetResult(TCall::ReadAll, 9);
    lib.AddDevice(6, 0x8040);
    lib.SetResult(TCall::QueryDeviceInfo, 6, 3);
    const TDetection found = DetectBoards(lib, 0xFA);
    EXPECT_EQ(found.Failures, "Error 9 reading relays at 4, twice; not taken. Error 3 querying device 6; skipped.");
    EXPECT_EQ(found.RelayDevice, -1);
    // A relay board tried and not taken turns the passed 0xFA into 0xFF, unlike the empty case
    // where 0xFA survives.
    EXPECT_EQ(found.RelayState, 0xFFu);
    EXPECT_EQ(lib.CallsOf(TCall::ReadAll).size(), 2u);
    EXPECT_EQ(DetectCaption(found.RelayDevice, found.AdcDevice), "Detected:\r\nNO Relays\r\nNO A/D");
}

// The board kept is the lower one, so its state must stay; the unreadable higher board
// must not make the relays look all open.
TEST(DetectBoards, UnreadableHigherRelayBoardKeepsTheLowerBoardsState)
{
    TScriptedFendra lib;
    lib.AddDevice(1, 0x8014);
    lib.AddDevice(6, 0x8010);
    lib.SetRelayState(1, 0xFE);
    // Every read at 6 fails, so 6 is not taken after its two reads.
    lib.SetResult(TCall::ReadAll, 6, 9);
    const TDetection found = DetectBoards(lib, 0xFF);
    EXPECT_EQ(found.RelayDevice, 1);
    EXPECT_EQ(found.RelayState, 0xFEu);
}

} // namespace

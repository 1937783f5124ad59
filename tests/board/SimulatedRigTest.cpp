// The simulated rig: boards that detection accepts, volts that follow the relays with a
// rise time and seeded noise, each kind of injected fault, and the trace file.
#include "board/Detection.h"
#include "board/SimulatedRig.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using TScan = std::array<double, AdcChannelCount>;

// The array is zeroed first, so every check also expects the call to succeed.
TScan Scan(TSimulatedRig& rig)
{
    TScan volts{};
    EXPECT_EQ(rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data()), 0u);
    return volts;
}

// The word goes by pointer. A cleared bit closes a relay: 0xFE closes relay 0 and brings up
// channel 0.
uint32_t Write(TSimulatedRig& rig, uint16_t word) { return rig.DIO_WriteAll(TSimulatedRig::RelayBoardIndex, &word); }

// An all-zero block of exactly AdcConfigLength bytes; the length goes by pointer, and 19 is
// refused with BadArgumentCode.
uint32_t Configure(TSimulatedRig& rig)
{
    std::array<uint8_t, AdcConfigLength> block{};
    uint32_t length = AdcConfigLength;
    return rig.ADC_SetConfig(TSimulatedRig::AdcBoardIndex, block.data(), &length);
}

// With no noise, volts can be compared exactly with EXPECT_DOUBLE_EQ.
TSimulatedRigConfig Quiet()
{
    TSimulatedRigConfig config;
    config.NoiseVolts = 0.0;
    return config;
}

// The read-back ORs RelayReadHighBits onto the start word (0xFA | 0x100 = 0x1FA), while detection
// with mask 0xFF reports only the low 8 bits, 0xFA.
TEST(SimulatedRig, DetectionFindsBothBoardsAndTheRelayState)
{
    TManualClock clock;
    TSimulatedRigConfig config;
    config.StartRelays = 0xFA;
    config.RelayReadHighBits = 0x100;
    TSimulatedRig rig(config, clock);

    uint32_t state = 0;
    EXPECT_EQ(rig.DIO_ReadAll(TSimulatedRig::RelayBoardIndex, &state), 0u);
    EXPECT_EQ(state, 0x1FAu);

    const TDetection found = DetectBoards(rig, 0xFF);
    EXPECT_EQ(found.RelayDevice, TSimulatedRig::RelayBoardIndex);
    EXPECT_EQ(found.AdcDevice, TSimulatedRig::AdcBoardIndex);
    EXPECT_EQ(found.RelayState, 0xFAu);
}

// The volts rise in a straight line over RiseSeconds (0.030 by default). Half-way, at 0.015 s, 5 V
// reads 2.5, and the value holds at 5 V once the rise is done.
TEST(SimulatedRig, VoltsFollowTheRelaysWithTheRiseTime)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    config.Supplies[1].Volts = 12.0;
    TSimulatedRig rig(config, clock);

    // The default start word 0xFF has every relay open, so the whole scan reads 0.
    EXPECT_EQ(Scan(rig), TScan{});
    ASSERT_EQ(Write(rig, 0xFE), 0u);
    // No time has passed since the close, so the rise has not begun.
    EXPECT_DOUBLE_EQ(Scan(rig)[0], 0.0);
    clock.AdvanceSeconds(0.015);
    EXPECT_DOUBLE_EQ(Scan(rig)[0], 2.5);
    clock.AdvanceSeconds(0.015);
    EXPECT_DOUBLE_EQ(Scan(rig)[0], 5.0);
    clock.AdvanceSeconds(1.0);
    EXPECT_DOUBLE_EQ(Scan(rig)[0], 5.0);

    // Closing relay 1 leaves relay 0 at full volts; its own channel starts from 0.
    ASSERT_EQ(Write(rig, 0xFC), 0u);
    // Supply 2 is at 12 V, so relay 1 is half-way at 6.0 after 0.015 s, while channel 0 stays at
    // full volts.
    clock.AdvanceSeconds(0.015);
    TScan volts = Scan(rig);
    EXPECT_DOUBLE_EQ(volts[0], 5.0);
    EXPECT_DOUBLE_EQ(volts[1], 6.0);

    // An open relay reads 0 at once; channels without a supply never read anything.
    ASSERT_EQ(Write(rig, 0xFD), 0u);
    // The clock has not moved since the last scan, so channel 1 still reads 6.0 while opened relay
    // 0 reads 0 with no fall time.
    volts = Scan(rig);
    EXPECT_DOUBLE_EQ(volts[0], 0.0);
    EXPECT_DOUBLE_EQ(volts[1], 6.0);
    for (int32_t channel = 2; channel < AdcChannelCount; ++channel)
        EXPECT_EQ(volts[channel], 0.0) << channel;
}

// Two rigs with seed 77 on one clock must give the same noise scan for scan, and seed 78 must
// differ. The default noise keeps every channel within 3 mV, powered or not.
TEST(SimulatedRig, NoiseIsSmallAndRepeatsWithTheSeed)
{
    TManualClock clock;
    TSimulatedRigConfig config;
    config.Seed = 77;
    TSimulatedRig first(config, clock);
    TSimulatedRig second(config, clock);
    config.Seed = 78;
    TSimulatedRig other(config, clock);
    Write(first, 0xFE);
    clock.AdvanceSeconds(1.0);

    bool varies = false;
    for (int scan = 0; scan < 50; ++scan) {
        const TScan a = Scan(first);
        EXPECT_NEAR(a[0], 5.0, 0.003);
        for (int32_t channel = 1; channel < AdcChannelCount; ++channel)
            EXPECT_NEAR(a[channel], 0.0, 0.003);
        const TScan b = Scan(second);
        // Channel 3 has no closed relay on either rig, so the two seeds' noise is compared like
        // for like.
        EXPECT_EQ(a[3], b[3]);
        // This proves the noise is no constant: it changes with the seed or between channels.
        varies = varies || a[3] != Scan(other)[3] || a[3] != a[4];
    }
    EXPECT_TRUE(varies);
}

// A change is {Volts, OnClose, Seconds, CloseNumber}: supply 1 drops to 4.2 V 2 s after
// configuration, and supply 2 drops to 0 V from the third close. With no rise time the scans read
// the supply at once.
TEST(SimulatedRig, SupplyChangesAfterTheConfigurationOrFromTheNthClose)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    config.RiseSeconds = 0.0;
    config.Supplies[0].Changes.push_back({4.2, false, 2.0, 1});
    config.Supplies[1].Changes.push_back({0.0, true, 0.0, 3});
    TSimulatedRig rig(config, clock);

    // The timed change counts from the latest A/D configuration only.
    clock.AdvanceSeconds(5.0);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 5.0);
    // Five seconds before any configuration counted for nothing; the 2 s wait starts here, reaches
    // 1.999 without change and flips at 2.000.
    ASSERT_EQ(Configure(rig), 0u);
    clock.AdvanceSeconds(1.999);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 5.0);
    clock.AdvanceSeconds(0.001);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 4.2);
    Write(rig, 0xFE);
    EXPECT_DOUBLE_EQ(Scan(rig)[0], 4.2);
    // Reconfiguring sets supply 1 back to its base 5 V.
    ASSERT_EQ(Configure(rig), 0u);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 5.0);

    // Each pass opens every relay and then closes relay 1. The earlier closes of relay 0 are not
    // counted, so the third pass is the third close and reads 0 V.
    for (const double expected : {5.0, 5.0, 0.0, 0.0}) {
        Write(rig, 0xFF);
        Write(rig, 0xFD);
        EXPECT_DOUBLE_EQ(Scan(rig)[1], expected);
    }
}

// The close change (7 V) fires at the first close after configuration; the timed one (6 V) follows
// 1 s later and overrides it.
TEST(SimulatedRig, LatestChangeHolds)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    config.Supplies[0].Changes.push_back({7.0, true, 0.0, 1});
    config.Supplies[0].Changes.push_back({6.0, false, 1.0, 1});
    TSimulatedRig rig(config, clock);
    Configure(rig);
    Write(rig, 0xFE);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 7.0);
    clock.AdvanceSeconds(1.0);
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 6.0);
    Write(rig, 0xFF);
    Write(rig, 0xFE); // the second close fires nothing
    // The close change fires on close 1 only, so the value set last, 6 V, holds.
    EXPECT_DOUBLE_EQ(rig.SupplyVolts(0), 6.0);
}

// One call of the given kind, each on the board it belongs to, so a failure table can be run for
// any call.
uint32_t CallOnce(TSimulatedRig& rig, TRigCall call)
{
    uint32_t value = 0;
    TScan volts{};
    switch (call) {
    case TRigCall::Fendra_CloseDevice:
        return rig.Fendra_CloseDevice(TSimulatedRig::RelayBoardIndex);
    case TRigCall::GetDevices:
        return rig.GetDevices();
    case TRigCall::QueryDeviceInfo:
        return rig.QueryDeviceInfo(TSimulatedRig::AdcBoardIndex, &value, nullptr, nullptr, nullptr, nullptr);
    case TRigCall::DIO_ReadAll:
        return rig.DIO_ReadAll(TSimulatedRig::RelayBoardIndex, &value);
    case TRigCall::DIO_WriteAll:
        return Write(rig, 0xFE);
    case TRigCall::ADC_SetConfig:
        return Configure(rig);
    case TRigCall::ADC_GetScanV:
        return rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data());
    }
    // Reached only for a value outside the enum's cases.
    return 0;
}

TEST(SimulatedRig, InjectedFailuresComeInTheOrderGiven)
{
    struct TCase {
        std::vector<TRigFailure> Failures;
        std::vector<uint32_t> Results;
    };
    // A failure is {Call, Code, Count}, where Count 0 never runs out. Entries for one call are
    // used in list order: {3 once, 4 always} gives 3, 4, 4. A failing GetDevices returns 0, no
    // devices, instead of its code, and then 3, one bit for each board.
    const TCase cases[] = {
        {{{TRigCall::DIO_WriteAll, 7, 1}}, {7, 0, 0}},
        {{{TRigCall::ADC_GetScanV, 9, 2}}, {9, 9, 0}},
        {{{TRigCall::ADC_SetConfig, 0xFFFFFFFF, 0}}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {{{TRigCall::DIO_ReadAll, 3, 1}, {TRigCall::DIO_ReadAll, 4, 0}}, {3, 4, 4}},
        {{{TRigCall::QueryDeviceInfo, 5, 1}, {TRigCall::QueryDeviceInfo, 6, 1}}, {5, 6, 0}},
        {{{TRigCall::Fendra_CloseDevice, 8, 2}}, {8, 8, 0}},
        {{{TRigCall::GetDevices, 8, 1}}, {0, 3, 3}}, // failing, it finds no device
    };
    for (const TCase& c : cases) {
        TManualClock clock;
        TSimulatedRigConfig config;
        config.Failures = c.Failures;
        TSimulatedRig rig(config, clock);
        // Every failure in a case names the same call, so the first entry picks it.
        const TRigCall call = c.Failures.front().Call;
        for (const uint32_t expected : c.Results)
            EXPECT_EQ(CallOnce(rig, call), expected) << RigCallName(call);
    }
}

// A test arms a failure at the moment it wants: it comes before the configured ones, which
// follow once it is spent, and AnswerAgain ends an endless one.
TEST(SimulatedRig, FailureArmedFromNow)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    config.Failures = {{TRigCall::DIO_WriteAll, 7, 1}};
    TSimulatedRig rig(config, clock);
    // The failure armed here is used before the configured one: 9 twice, then 7, then success.
    rig.FailFromNow(TRigCall::DIO_WriteAll, 9, 2);
    EXPECT_EQ(Write(rig, 0xFE), 9u);
    EXPECT_EQ(Write(rig, 0xFE), 9u);
    EXPECT_EQ(Write(rig, 0xFE), 7u);
    EXPECT_EQ(Write(rig, 0xFE), 0u);

    rig.FailFromNow(TRigCall::ADC_GetScanV, 5, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CallOnce(rig, TRigCall::ADC_GetScanV), 5u);
    // Count 0 fails on every call until AnswerAgain clears it.
    rig.AnswerAgain(TRigCall::ADC_GetScanV);
    EXPECT_EQ(CallOnce(rig, TRigCall::ADC_GetScanV), 0u);
}

// A board that falls silent in the middle of a run: the wait restarts with each Start.
TEST(SimulatedRig, TimedFailureComesAfterItsSecondsFromTheStart)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    // The second failure waits 2.0 s after ADC_SetConfig, so before any configuration only the
    // ordered failure (7) shows.
    config.Failures = {{TRigCall::ADC_GetScanV, 7, 1}, {TRigCall::ADC_GetScanV, 5, 0, 2.0}};
    TSimulatedRig rig(config, clock);
    std::array<double, AdcChannelCount> volts{};
    auto scan = [&] { return rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data()); };

    EXPECT_EQ(scan(), 7u); // not configured yet: only the ordered failure
    EXPECT_EQ(scan(), 0u);
    ASSERT_EQ(Configure(rig), 0u);
    clock.AdvanceSeconds(1.99);
    EXPECT_EQ(scan(), 0u);
    clock.AdvanceSeconds(0.01);
    // At 1.99 s the scan still works; at 2.00 s the endless failure starts.
    EXPECT_EQ(scan(), 5u);
    EXPECT_EQ(scan(), 5u);
    ASSERT_EQ(Configure(rig), 0u);
    // A new configuration restarts the wait, so the scan works again at once.
    EXPECT_EQ(scan(), 0u);
}

TEST(SimulatedRig, FailedCallsLeaveStateAndOutputAlone)
{
    TManualClock clock;
    TSimulatedRigConfig config = Quiet();
    config.Failures = {{TRigCall::DIO_WriteAll, 7, 1}, {TRigCall::ADC_GetScanV, 9, 1}};
    TSimulatedRig rig(config, clock);

    // A failed write keeps the start word 0xFF.
    EXPECT_EQ(Write(rig, 0xFE), 7u);
    uint32_t state = 0;
    rig.DIO_ReadAll(TSimulatedRig::RelayBoardIndex, &state);
    EXPECT_EQ(state, 0xFFu);

    TScan volts;
    // The -1 fill shows that a failed scan writes nothing into the caller's array.
    volts.fill(-1.0);
    EXPECT_EQ(rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data()), 9u);
    EXPECT_EQ(volts[0], -1.0);
}

TEST(SimulatedRig, MissingBoardsAndWrongIndexes)
{
    TManualClock clock;
    TSimulatedRigConfig config;
    config.RelayBoardMissing = true;
    TSimulatedRig noRelays(config, clock);
    // GetDevices is a bit mask by board index; with the relay board missing only the A/D bit is
    // set, and the caption names it at index 1.
    EXPECT_EQ(noRelays.GetDevices(), 1u << TSimulatedRig::AdcBoardIndex);
    EXPECT_EQ(Write(noRelays, 0xFE), TSimulatedRig::NoDeviceCode);
    const TDetection found = DetectBoards(noRelays, 0xFF);
    EXPECT_EQ(DetectCaption(found.RelayDevice, found.AdcDevice), "Detected:\r\nNO Relays\r\nA/D @ 1");

    // Resetting the config clears RelayBoardMissing before the second rig is built.
    config = {};
    config.AdcBoardMissing = true;
    TSimulatedRig noAdc(config, clock);
    EXPECT_EQ(noAdc.GetDevices(), 1u << TSimulatedRig::RelayBoardIndex);
    EXPECT_EQ(Configure(noAdc), TSimulatedRig::NoDeviceCode);

    TSimulatedRig rig({}, clock);
    uint16_t word = 0xFE;
    uint32_t id = 0;
    // A call to an index that is the wrong board, or no board (5), gives NoDeviceCode.
    EXPECT_EQ(rig.DIO_WriteAll(TSimulatedRig::AdcBoardIndex, &word), TSimulatedRig::NoDeviceCode);
    EXPECT_EQ(rig.QueryDeviceInfo(5, &id, nullptr, nullptr, nullptr, nullptr), TSimulatedRig::NoDeviceCode);
    std::array<uint8_t, AdcConfigLength> block{};
    uint32_t length = 19;
    EXPECT_EQ(rig.ADC_SetConfig(TSimulatedRig::AdcBoardIndex, block.data(), &length), TSimulatedRig::BadArgumentCode);
}

class TSimulatedRigTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the directory apart between runs and tests; it
        // is removed before and after.
        FDir = std::filesystem::temp_directory_path()
            / ("k6-rig-trace-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // The lines come without their newline characters; a missing file gives none.
    std::vector<std::string> Lines(const std::filesystem::path& file) const
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path FDir;
};

TEST_F(TSimulatedRigTrace, OneLinePerWriteConfigurationAndFailure)
{
    const std::filesystem::path file = FDir / "trace.log";
    // Old content must be gone: the rig starts the file afresh.
    std::ofstream(file) << "left from an earlier run\n";

    TManualClock clock;
    // The 100 s that pass before construction do not show, because trace times are milliseconds
    // counted from the rig's creation.
    clock.AdvanceSeconds(100.0); // the trace counts from the rig's creation
    TSimulatedRigConfig config;
    config.TraceFile = file;
    config.Failures = {{TRigCall::ADC_GetScanV, 7, 1}, {TRigCall::DIO_WriteAll, 4000000000u, 1}};
    TSimulatedRig rig(config, clock);

    DetectBoards(rig, 0xFF);
    clock.AdvanceSeconds(1.234);
    Configure(rig);
    clock.AdvanceSeconds(0.0016);
    TScan volts{};
    rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data());
    rig.ADC_GetScanV(TSimulatedRig::AdcBoardIndex, volts.data());
    Write(rig, 0xFE);
    clock.AdvanceSeconds(1.0);
    Write(rig, 0xFC);

    // The configuration at 1.234 s writes 1234. The scan at 1.2356 s writes 1235, rounded down.
    // Detection and the successful second scan write no line, and a write shows its word in hex,
    // followed by the code when it failed.
    const std::vector<std::string> expected = {
        "1234 ADC_SetConfig ok",
        "1235 ADC_GetScanV error 7",
        "1235 DIO_WriteAll 0xFE error 4000000000",
        "2235 DIO_WriteAll 0xFC",
    };
    EXPECT_EQ(Lines(file), expected);
}

TEST_F(TSimulatedRigTrace, UnopenableTraceFileIsAnError)
{
    std::filesystem::create_symlink(FDir / "elsewhere.log", FDir / "link.log");
    // One path has a missing folder; the other is a link whose target does not exist yet. Both
    // must be refused when the rig is built.
    for (const std::filesystem::path& file : {FDir / "no-such-dir" / "trace.log", FDir / "link.log"}) {
        TManualClock clock;
        TSimulatedRigConfig config;
        config.TraceFile = file;
        try {
            TSimulatedRig rig(config, clock);
            ADD_FAILURE() << file;
        } catch (const TSimulatedRigError& e) {
            EXPECT_EQ(e.File(), file.string());
            EXPECT_NE(std::string(e.what()).find("trace file not opened: "), std::string::npos) << e.what();
        }
    }
    // The link was not followed, so no file was made at its target.
    EXPECT_FALSE(std::filesystem::exists(FDir / "elsewhere.log"));
}

} // namespace

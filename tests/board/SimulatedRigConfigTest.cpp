// Reading the rig's configuration file: every statement lands in its field, the shipped
// example stays valid, and each mistake is reported with the file, the line and the reason.
#include "board/SimulatedRigConfig.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// A default-built config needs no file, and every later test that changes one field relies on
// these values for the others.
TEST(SimulatedRigConfig, DefaultIsThePlainRig)
{
    const TSimulatedRigConfig config;
    EXPECT_EQ(config.StartRelays, 0xFF);
    // Stored in volts and seconds, although the file gives millivolts and milliseconds: 3 mV of
    // noise and a 30 ms rise.
    EXPECT_DOUBLE_EQ(config.NoiseVolts, 0.003);
    EXPECT_DOUBLE_EQ(config.RiseSeconds, 0.030);
    // Supplies are indexed from 0, while the file names them PS1 to PS8, so PS2 lands in
    // Supplies[1]; each one starts at 5 V with no scheduled change.
    for (const TSupplyConfig& supply : config.Supplies) {
        EXPECT_DOUBLE_EQ(supply.Volts, 5.0);
        EXPECT_TRUE(supply.Changes.empty());
    }
    EXPECT_TRUE(config.Failures.empty());
    EXPECT_TRUE(config.TraceFile.empty());
    EXPECT_FALSE(config.RelayBoardMissing || config.AdcBoardMissing);
}

TEST(SimulatedRigConfig, ReadsEveryStatement)
{
    // The text mixes the forms a hand-written file takes: a comment line, a blank line, a CRLF
    // ending, leading spaces, tabs, trailing '#' comments, and a trace name with a space kept
    // whole.
    const std::string text =
        "# a rig\n"
        "\n"
        "seed 0xFFFFFFFF\r\n"
        "  noise-mv\t2.5   # peak\n"
        "rise-ms 40\n"
        "relays-at-start 0xFA\n"
        "relay-read-high-bits 0x100\n"
        "missing adc-board\n"
        "missing relay-board\n"
        "trace  logs/rig trace.log  # relative to the file\n"
        "PS2 volts 12\n"
        "PS3 volts 4.2 after 30.5 s\n"
        "PS3 volts -1 from close 5\n"
        "fail DIO_WriteAll 7 once\n"
        "fail DIO_WriteAll 8 3 times\n"
        "fail ADC_GetScanV 4000000000 always\n"
        "fail ADC_GetScanV 5 always after 2.5 s\n"
        "fail DIO_WriteAll 9 2 times after 0 s\n";
    // The second argument is the file's path, used in messages and as the base for a relative
    // trace name: "logs/rig trace.log" under /etc/k6 becomes /etc/k6/logs/rig trace.log.
    const TSimulatedRigConfig config = ParseSimulatedRigConfig(text, "/etc/k6/rig.conf");

    // 0xFFFFFFFF, the top of the seed's range, is accepted in hex.
    EXPECT_EQ(config.Seed, 0xFFFFFFFFu);
    // noise-mv 2.5 gives 0.0025 V, and rise-ms 40 gives 0.040 s.
    EXPECT_DOUBLE_EQ(config.NoiseVolts, 0.0025);
    EXPECT_DOUBLE_EQ(config.RiseSeconds, 0.040);
    EXPECT_EQ(config.StartRelays, 0xFA);
    EXPECT_EQ(config.RelayReadHighBits, 0x100u);
    EXPECT_TRUE(config.AdcBoardMissing);
    EXPECT_TRUE(config.RelayBoardMissing);
    EXPECT_EQ(config.TraceFile, std::filesystem::path("/etc/k6/logs/rig trace.log"));
    // PS1 is never named in the text, so it keeps the default 5 V.
    EXPECT_DOUBLE_EQ(config.Supplies[0].Volts, 5.0);
    EXPECT_DOUBLE_EQ(config.Supplies[1].Volts, 12.0);

    // Both PS3 lines append to the same supply in file order: the timed one has OnClose false and
    // Seconds 30.5; the close-counted one has OnClose true and CloseNumber 5, and negative volts
    // are allowed.
    const std::vector<TSupplyChange>& changes = config.Supplies[2].Changes;
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].OnClose);
    EXPECT_DOUBLE_EQ(changes[0].Volts, 4.2);
    EXPECT_DOUBLE_EQ(changes[0].Seconds, 30.5);
    EXPECT_TRUE(changes[1].OnClose);
    EXPECT_DOUBLE_EQ(changes[1].Volts, -1.0);
    EXPECT_EQ(changes[1].CloseNumber, 5);

    // The five fail lines become five entries in file order. 'once' gives Count 1, 'N times' gives
    // N, and 'always' gives 0. AfterSeconds stays empty without an 'after' clause, while 'after 0
    // s' sets it to 0.0, which differs from empty.
    ASSERT_EQ(config.Failures.size(), 5u);
    EXPECT_FALSE(config.Failures[2].AfterSeconds);
    EXPECT_EQ(config.Failures[3].Count, 0);
    EXPECT_EQ(config.Failures[3].AfterSeconds, 2.5);
    EXPECT_EQ(config.Failures[4].Count, 2);
    EXPECT_EQ(config.Failures[4].AfterSeconds, 0.0);
    EXPECT_EQ(config.Failures[0].Call, TRigCall::DIO_WriteAll);
    EXPECT_EQ(config.Failures[0].Code, 7u);
    EXPECT_EQ(config.Failures[0].Count, 1);
    EXPECT_EQ(config.Failures[1].Count, 3);
    EXPECT_EQ(config.Failures[2].Call, TRigCall::ADC_GetScanV);
    // 4000000000 is above the int range but fits the unsigned code.
    EXPECT_EQ(config.Failures[2].Code, 4000000000u);
    EXPECT_EQ(config.Failures[2].Count, 0);
}

TEST(SimulatedRigConfig, ShippedExampleIsValid)
{
    // The example file is read from the source tree, so an edit that breaks it fails here.
    const std::filesystem::path example = std::filesystem::path(KADMOR6_SOURCE_DIR) / "examples" / "simulated-rig.conf";
    const TSimulatedRigConfig config = LoadSimulatedRigConfig(example);
    EXPECT_DOUBLE_EQ(config.Supplies[1].Volts, 12.0);
}

TEST(SimulatedRigConfig, InvalidLinesNameTheLineAndTheFault)
{
    struct TCase {
        std::string Text;
        std::string Message;
    };
    // The ranges checked here are seed 0 to 4294967295, noise-mv 0 to 1000 and rise-ms 0 to 60000,
    // with nan refused. An 'always' failure makes any later line for the same call unreachable,
    // and each call may have only one timed failure.
    const TCase cases[] = {
        {"seed 1\nvolt 5\n", "rig.conf:2: unknown setting 'volt'"},
        {"PS9 volts 5", "rig.conf:1: unknown setting 'PS9'; supplies are PS1 to PS8"},
        {"seed", "rig.conf:1: 'seed' takes one value"},
        {"seed 1 2", "rig.conf:1: 'seed' takes one value"},
        {"seed -1", "rig.conf:1: 'seed': '-1' is not a whole number from 0 to 4294967295"},
        {"seed 4294967296", "rig.conf:1: 'seed': '4294967296' is not a whole number from 0 to 4294967295"},
        {"seed 1\n\nseed 2", "rig.conf:3: 'seed' already set on line 1"},
        {"noise-mv 1001", "rig.conf:1: 'noise-mv': '1001' is not a number from 0 to 1000"},
        {"rise-ms -1", "rig.conf:1: 'rise-ms': '-1' is not a number from 0 to 60000"},
        {"rise-ms nan", "rig.conf:1: 'rise-ms': 'nan' is not a number from 0 to 60000"},
        {"relays-at-start 0x100", "rig.conf:1: 'relays-at-start': '0x100' is not a mask from 0x00 to 0xFF"},
        {"relay-read-high-bits 0x1FE", "rig.conf:1: 'relay-read-high-bits': '0x1FE' is not a mask with bits above bit 7 only, such as 0x100"},
        {"missing scope", "rig.conf:1: 'missing' takes relay-board or adc-board"},
        {"trace # nothing", "rig.conf:1: 'trace' needs a file name"},
        {"PS1 volt 5", "rig.conf:1: 'PS1' takes 'volts V', 'volts V after T s' or 'volts V from close N'"},
        {"PS1 volts 5 after 3", "rig.conf:1: 'PS1' takes 'volts V', 'volts V after T s' or 'volts V from close N'"},
        {"PS1 volts 5,0", "rig.conf:1: 'PS1 volts': '5,0' is not a number from -1000 to 1000"},
        {"PS1 volts 5\nPS1 volts 6", "rig.conf:2: 'PS1 volts' already set on line 1"},
        {"PS1 volts 5 after -2 s", "rig.conf:1: 'after': '-2' is not a number of seconds from 0 to 1e9"},
        {"PS1 volts 5 from close 0", "rig.conf:1: 'from close': '0' is not a whole number from 1 up"},
        {"fail DIO_WriteAll 7", "rig.conf:1: 'fail' takes a call, a code and 'once', 'always' or 'N times'"},
        {"fail DIO_ReadOne 7 once", "rig.conf:1: 'fail': unknown call 'DIO_ReadOne'; the calls are Fendra_CloseDevice, GetDevices, QueryDeviceInfo, DIO_ReadAll, DIO_WriteAll, ADC_SetConfig, ADC_GetScanV"},
        {"fail DIO_WriteAll 0 once", "rig.conf:1: 'fail': code '0' is not a whole number from 1 to 4294967295"},
        {"fail DIO_WriteAll 7 twice", "rig.conf:1: 'fail' ends with 'once', 'always' or 'N times'"},
        {"fail DIO_WriteAll 7 0 times", "rig.conf:1: 'fail': '0' is not a whole number of times from 1 up"},
        {"fail ADC_GetScanV 7 always\nfail ADC_GetScanV 8 once", "rig.conf:2: never applies: 'fail ADC_GetScanV always' is set on line 1"},
        {"fail ADC_GetScanV 7 always after x s", "rig.conf:1: 'after': 'x' is not a number of seconds from 0 to 1e9"},
        {"fail ADC_GetScanV 7 after 3 s", "rig.conf:1: 'fail' ends with 'once', 'always' or 'N times'"},
        {"fail ADC_GetScanV 7 once after 3 s\nfail ADC_GetScanV 8 always after 9 s", "rig.conf:2: a timed failure of ADC_GetScanV is already set on line 1"},
        {"seed 1\x01", "rig.conf:1: control character in line"},
        {"x" + std::string(100, 'y'), "rig.conf:1: unknown setting 'x" + std::string(39, 'y') + "...'"},
    };
    for (const TCase& c : cases) {
        try {
            ParseSimulatedRigConfig(c.Text, "rig.conf");
            // This is reached only when a bad text parsed without an error.
            ADD_FAILURE() << c.Text;
        } catch (const TSimulatedRigError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
            // File() is the name as passed in, with no line number attached.
            EXPECT_EQ(e.File(), "rig.conf");
        }
    }
}

// A file that fails to open has no line to blame, so Line() is 0 and the message carries the
// system's error text.
TEST(SimulatedRigConfig, UnreadableFileNamesTheFileAndTheReason)
{
    const std::filesystem::path missing = "/nonexistent/rig.conf";
    EXPECT_THROW(
        {
            try {
                LoadSimulatedRigConfig(missing);
            } catch (const TSimulatedRigError& e) {
                EXPECT_STREQ(e.what(), "/nonexistent/rig.conf: cannot open: No such file or directory");
                EXPECT_EQ(e.Line(), 0);
                // The rethrow lets EXPECT_THROW check the type after the message has been checked.
                throw;
            }
        },
        TSimulatedRigError);

    // The temporary directory always exists and opens, so this case reaches the read step and
    // fails there.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    try {
        LoadSimulatedRigConfig(folder);
        ADD_FAILURE();
    } catch (const TSimulatedRigError& e) {
        EXPECT_EQ(std::string(e.what()), folder.string() + ": cannot read: Is a directory");
    }
}

} // namespace

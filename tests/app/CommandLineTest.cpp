// The command line: what each option sets, and that anything else is refused with a
// message before the program does anything.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, NoArgumentsMeansRealBoardsAndDefaultSettings)
{
    const TOptions o = ParseCommandLine({});
    EXPECT_FALSE(o.Simulate);
    EXPECT_EQ(o.BoardLibrary, "libfendra.so");
    EXPECT_TRUE(o.SettingsFile.empty());
}

TEST(CommandLine, OptionsTakeTheirValues)
{
    const TOptions o = ParseCommandLine({"--settings=/tmp/k.reg", "--simulate=rig.conf"});
    EXPECT_EQ(o.SettingsFile, "/tmp/k.reg");
    EXPECT_TRUE(o.Simulate);
    EXPECT_EQ(o.SimulateConfig, "rig.conf");
    EXPECT_TRUE(ParseCommandLine({"--simulate"}).Simulate);
    EXPECT_EQ(ParseCommandLine({"--board-library=/opt/fendra/libfendra.so"}).BoardLibrary,
              "/opt/fendra/libfendra.so");
    EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).Version);
    EXPECT_FALSE(ParseCommandLine({}).FullRedraw);
    EXPECT_TRUE(ParseCommandLine({"--full-redraw"}).FullRedraw);
    EXPECT_TRUE(ParseCommandLine({"--headless", "--full-redraw"}).FullRedraw);
}

TEST(CommandLine, RefusesWhatItDoesNotUnderstand)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"},
        {"--settings"},
        {"--settings="},
        {"--simulatex"},
        {"--board-library=libfendra.so"}, // relative: the working directory must not pick the code
        {"--board-library=./libfendra.so"},
        {"--simulate", "--board-library=/opt/libfendra.so"},
        {"settings.reg"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseCommandLine(args), ECommandLineError) << args[0];
}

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

TEST(CommandLine, BrokerOptionsForAStationAndForTheWatcher)
{
    TOptions o = ParseCommandLine({"--headless", "--mqtt=mqtts://broker.lab", "--station=bench-14",
                                   "--mqtt-ca=/etc/lab/ca.crt", "--mqtt-credentials=/etc/lab/bench.cred"});
    ASSERT_TRUE(o.Mqtt);
    EXPECT_EQ(*o.Mqtt, (TBrokerUrl{true, "broker.lab", 8883}));
    EXPECT_EQ(o.Station, "bench-14");
    EXPECT_EQ(o.MqttCa, "/etc/lab/ca.crt");
    EXPECT_EQ(o.MqttCredentials, "/etc/lab/bench.cred");
    EXPECT_FALSE(o.Watch);

    o = ParseCommandLine({"--mqtt=mqtt://127.0.0.1:1884"});
    EXPECT_FALSE(o.Station.empty()); // the host name

    o = ParseCommandLine({"--watch=mqtt://broker.lab", "--mqtt-credentials=w.cred"});
    ASSERT_TRUE(o.Watch);
    EXPECT_EQ(o.Watch->Port, 1883);
    EXPECT_FALSE(o.Mqtt);
    EXPECT_FALSE(o.Serve);

    o = ParseCommandLine({"--watch=mqtt://broker.lab", "--serve=[::]:8080", "--lab-db=/var/lib/lab.sqlite",
                          "--serve-credentials=/etc/lab/web.cred"});
    ASSERT_TRUE(o.Serve);
    EXPECT_EQ(*o.Serve, (TListenAddress{"::", 8080}));
    EXPECT_EQ(o.LabDatabase, "/var/lib/lab.sqlite");
    EXPECT_EQ(o.ServeCredentials, "/etc/lab/web.cred");
}

TEST(CommandLine, RefusesBrokerOptionsThatCannotWork)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--mqtt="},
        {"--mqtt=tcp://broker"},
        {"--mqtt=mqtt://broker:99999"},
        {"--mqtt=mqtt://broker", "--station=bench/14"},
        {"--mqtt=mqtt://broker", "--station=+"},
        {"--mqtt=mqtt://broker", "--station=" + std::string(65, 'a')},
        {"--station=bench-14"},
        {"--mqtt-credentials=c"},
        {"--mqtt=mqtt://broker", "--mqtt-ca=ca.crt"}, // a CA without TLS
        {"--watch=mqtt://broker", "--headless"},
        {"--watch=mqtt://broker", "--mqtt=mqtt://broker"},
        {"--watch=mqtt://broker", "--station=a"},
        {"--serve=8080"},                             // serving needs a broker to watch
        {"--watch=mqtt://broker", "--serve=http://x:80"},
        {"--watch=mqtt://broker", "--lab-db=lab.sqlite"}, // a database without serving
        {"--watch=mqtt://broker", "--serve-credentials=c"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseCommandLine(args), ECommandLineError) << args.back();

    // A password put in the URL is not repeated back.
    try {
        ParseCommandLine({"--mqtt=mqtt://bench:Secret99@broker"});
        ADD_FAILURE() << "a URL with a password was accepted";
    } catch (const ECommandLineError& e) {
        EXPECT_EQ(std::string(e.what()).find("Secret99"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("--mqtt-credentials"), std::string::npos) << e.what();
    }
}

TEST(CommandLine, RigFileAndServedRig)
{
    EXPECT_EQ(ParseCommandLine({"--rig=bench.rig", "--headless"}).RigFile, "bench.rig");
    const TOptions local = ParseCommandLine({"--simulate", "--serve-modbus=1502"});
    ASSERT_TRUE(local.ServeModbus);
    EXPECT_EQ(local.ServeModbus->first, "127.0.0.1"); // nothing goes to the network unless asked
    EXPECT_EQ(local.ServeModbus->second, 1502);
    const TOptions wide = ParseCommandLine({"--serve-modbus=[::]:502", "--simulate=rig.conf"});
    EXPECT_EQ(wide.ServeModbus->first, "::");

    const std::vector<std::vector<std::string>> bad = {
        {"--rig="},
        {"--rig=a.rig", "--simulate"},
        {"--rig=a.rig", "--board-library=/opt/libfendra.so"},
        {"--rig=a.rig", "--watch=mqtt://broker"},
        {"--serve-modbus=1502"}, // serves only the simulated rig
        {"--simulate", "--serve-modbus=0"},
        {"--simulate", "--serve-modbus=host:"},
        {"--simulate", "--serve-modbus=:1502"},
        {"--simulate", "--serve-modbus=1502", "--headless"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(ParseCommandLine(args), ECommandLineError) << args.back();
}

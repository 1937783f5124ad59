#pragma once

#include "lab/HttpAccess.h"
#include "publish/BrokerUrl.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TOptions {
    std::filesystem::path SettingsFile; // empty: the user's default settings file
    bool Simulate = false;
    std::filesystem::path SimulateConfig; // empty: the simulated rig's defaults
    std::string BoardLibrary = "libfendra.so";
    std::filesystem::path RigFile; // empty: no rig file; else the lab's own devices (docs/hardware.md)
    std::optional<std::pair<std::string, uint16_t>> ServeModbus; // serve the simulated rig at address, port
    bool Headless = false;
    int32_t Cycles = 0; // headless: end after this many completed cycles; 0: run the overall time
    bool Quiet = false; // headless: print only the final summary
    std::optional<TBrokerUrl> Mqtt;        // publish this station's runs to that broker
    std::string Station;                   // with Mqtt: the station's name (default: the host name)
    std::filesystem::path MqttCa;          // the CA to trust for mqtts://; empty: the system's
    std::filesystem::path MqttCredentials; // a file holding "user:password"
    std::optional<TBrokerUrl> Watch;       // watch every station on that broker instead of running
    std::optional<TListenAddress> Serve;   // with Watch: serve the lab's pages instead of the terminal view
    std::filesystem::path LabDatabase;     // with Serve: the runs and reports; empty: under XDG data
    std::filesystem::path ServeCredentials; // with Serve: "user:password" for HTTP basic auth
    bool FullRedraw = false; // redraw the diagram and table on every tick, to measure against
    bool NoReport = false; // write no report at the end of a run
    bool ListDevices = false; // list the relay boards, serial ports and USBTMC instruments seen
    bool Help = false;
    bool Version = false;
};

class ECommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws ECommandLineError with a message for the
// operator on anything it does not understand.
TOptions ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

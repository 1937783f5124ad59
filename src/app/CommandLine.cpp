/*
 * Turns the program's arguments into a TOptions and supplies the help text. ParseCommandLine reads
 * the arguments in order, matching each either exactly, as a bare flag, or as "--name=value"
 * through OptionValue. Values go through NonEmpty, and broker URLs and the Modbus address go
 * through BrokerUrlOption and ServeAddress; any of these throws ECommandLineError. The
 * combinations are checked only after every argument is read, so options may come in any order,
 * and a repeated option's last value wins. The default station name is filled in last, once the
 * combination has passed every check.
 */
#include "app/CommandLine.h"

#include "platform/TextConversion.h"
#include "publish/StationName.h"

#include <optional>
#include <string_view>

namespace {

// The value of "--name=value", or none when arg is not that option.
std::optional<std::string> OptionValue(std::string_view arg, std::string_view name)
{
    // The size test comes first so that arg[name.size()] is in range. With name "--cycles",
    // "--cycles" alone is no match, "--cycles=" gives an empty string for NonEmpty to refuse, and
    // "--cyclesX=3" fails the '=' test. Likewise "--serve-modbus=502" never matches "--serve",
    // because the character after that prefix is '-'.
    if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=')
        return std::nullopt;
    return std::string(arg.substr(name.size() + 1));
}

// value must hold a string, and every caller passes one that OptionValue returned. "--name=" with
// nothing after the '=' is refused here with the option's name, not taken as an empty setting.
std::string NonEmpty(std::optional<std::string> value, std::string_view name)
{
    if (value->empty())
        throw ECommandLineError(std::string(name) + " needs a value");
    return *value;
}

// The URL is not repeated in the error: a user may have put a password in it.
TBrokerUrl BrokerUrlOption(const std::optional<std::string>& value, std::string_view name)
{
    std::string error;
    // This check runs before parsing, so a URL holding any '@' is refused whatever ParseBrokerUrl
    // would make of it, and the message names only the option.
    if (value->find('@') != std::string::npos)
        throw ECommandLineError(std::string(name)
                                + ": a user or password does not go in the URL; use --mqtt-credentials=FILE");
    // error is read only when ParseBrokerUrl returns none, and its text follows the option's name
    // in the message.
    auto url = ParseBrokerUrl(NonEmpty(value, name), error);
    if (!url)
        throw ECommandLineError(std::string(name) + ": " + error);
    return *url;
}

// [ADDRESS:]PORT; the address defaults to the loopback, so nothing is served to the network
// unless asked.
std::pair<std::string, uint16_t> ServeAddress(const std::string& value)
{
    std::string address = "127.0.0.1";
    std::string port = value;
    // The last colon splits address from port. "[::1]:502" gives "[::1]" and "502", and the
    // brackets are then stripped to "::1"; "502" alone keeps the loopback address.
    if (const size_t colon = value.rfind(':'); colon != std::string::npos) {
        address = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
    }
    const auto n = TryStrToInt(port);
    // An empty address, as from ":502", is refused. The 1 to 65535 range makes the cast to
    // uint16_t below exact.
    if (address.empty() || !n || *n < 1 || *n > 65535)
        throw ECommandLineError("--serve-modbus takes [ADDRESS:]PORT with a port from 1 to 65535: " + value);
    return {address, static_cast<uint16_t>(*n)};
}

} // namespace

TOptions ParseCommandLine(const std::vector<std::string>& args)
{
    TOptions options;
    // BoardLibrary has a non-empty default, so its value cannot tell whether the option was given;
    // this flag does, for the exclusions after the loop.
    bool boardLibraryGiven = false;
    for (const std::string& arg : args) {
        // Bare flags match the whole argument, so "--headless=1" matches none of them and falls
        // through to the unknown-option error. The bare "--simulate" is tested before its "=FILE"
        // form, and either form sets Simulate.
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--list-devices") {
            options.ListDevices = true;
        } else if (arg == "--simulate") {
            options.Simulate = true;
        } else if (auto config = OptionValue(arg, "--simulate")) {
            options.Simulate = true;
            options.SimulateConfig = NonEmpty(config, "--simulate");
        } else if (arg == "--headless") {
            options.Headless = true;
        } else if (arg == "--quiet") {
            options.Quiet = true;
        } else if (arg == "--full-redraw") {
            options.FullRedraw = true;
        } else if (arg == "--no-report") {
            options.NoReport = true;
        } else if (auto cycles = OptionValue(arg, "--cycles")) {
            // Zero is refused here, so Cycles keeps 0 only when --cycles is absent; the checks
            // after the loop rely on that.
            const auto n = TryStrToInt(NonEmpty(cycles, "--cycles"));
            if (!n || *n < 1)
                throw ECommandLineError("--cycles needs a whole number of at least 1: " + *cycles);
            options.Cycles = *n;
        } else if (auto settings = OptionValue(arg, "--settings")) {
            options.SettingsFile = NonEmpty(settings, "--settings");
        } else if (auto library = OptionValue(arg, "--board-library")) {
            options.BoardLibrary = NonEmpty(library, "--board-library");
            // A relative name would let the working directory decide which code runs.
            if (!std::filesystem::path(options.BoardLibrary).is_absolute())
                throw ECommandLineError("--board-library needs an absolute path: " + options.BoardLibrary);
            boardLibraryGiven = true;
        } else if (auto rig = OptionValue(arg, "--rig")) {
            options.RigFile = NonEmpty(rig, "--rig");
        } else if (auto serve = OptionValue(arg, "--serve-modbus")) {
            options.ServeModbus = ServeAddress(NonEmpty(serve, "--serve-modbus"));
        } else if (auto mqtt = OptionValue(arg, "--mqtt")) {
            options.Mqtt = BrokerUrlOption(mqtt, "--mqtt");
        } else if (auto station = OptionValue(arg, "--station")) {
            options.Station = NonEmpty(station, "--station");
            if (!IsStationName(options.Station))
                throw ECommandLineError("--station takes 1 to 64 letters, digits, '-', '_' and '.': " + options.Station);
        } else if (auto ca = OptionValue(arg, "--mqtt-ca")) {
            options.MqttCa = NonEmpty(ca, "--mqtt-ca");
        } else if (auto credentials = OptionValue(arg, "--mqtt-credentials")) {
            options.MqttCredentials = NonEmpty(credentials, "--mqtt-credentials");
        } else if (auto watch = OptionValue(arg, "--watch")) {
            options.Watch = BrokerUrlOption(watch, "--watch");
        } else if (auto serve = OptionValue(arg, "--serve")) {
            std::string error;
            // ParseListenAddress's error is reported after the value exactly as the user gave it.
            options.Serve = ParseListenAddress(NonEmpty(serve, "--serve"), error);
            if (!options.Serve)
                throw ECommandLineError("--serve=" + *serve + ": " + error);
        } else if (auto database = OptionValue(arg, "--lab-db")) {
            options.LabDatabase = NonEmpty(database, "--lab-db");
        } else if (auto credentials = OptionValue(arg, "--serve-credentials")) {
            options.ServeCredentials = NonEmpty(credentials, "--serve-credentials");
        } else {
            // Anything else, a positional argument included, stops parsing here and no options are
            // returned.
            throw ECommandLineError("unknown option: " + arg);
        }
    }
    // args.size() counts every argument, so even "--list-devices --list-devices" is refused.
    if (options.ListDevices && args.size() != 1)
        throw ECommandLineError("--list-devices takes no other option");
    // Because this runs after the loop, "--cycles=5 --headless" passes, but "--cycles=5" alone
    // throws.
    if ((options.Quiet || options.Cycles > 0) && !options.Headless)
        throw ECommandLineError("--cycles and --quiet need --headless");
    if (options.Simulate && boardLibraryGiven)
        throw ECommandLineError("--simulate and --board-library exclude each other");
    // The rig file replaces both other sources of boards, so either one given with --rig is
    // refused.
    if (!options.RigFile.empty() && (options.Simulate || boardLibraryGiven))
        throw ECommandLineError("--rig excludes --simulate and --board-library: the rig file says where the boards are");
    // Serving the simulated rig needs --simulate and refuses the headless, broker, settings and
    // redraw options. --watch is refused with it by the next check, which forbids --simulate.
    if (options.ServeModbus
        && (!options.Simulate || options.Headless || options.Mqtt || !options.SettingsFile.empty() || options.FullRedraw))
        throw ECommandLineError("--serve-modbus needs --simulate and takes no other option: it serves the rig, it runs nothing");
    // Watching runs no station, so every option that sets up a run, a rig, settings or publishing
    // is refused with it.
    if (options.Watch && (options.Mqtt || options.Headless || options.Simulate || boardLibraryGiven || !options.RigFile.empty()
                          || !options.SettingsFile.empty() || !options.Station.empty()))
        throw ECommandLineError("--watch takes only --mqtt-ca, --mqtt-credentials and the lab server's --serve, --lab-db "
                                "and --serve-credentials");
    // Together with the next check, this makes --lab-db and --serve-credentials valid only with
    // both --watch and --serve.
    if (options.Serve && !options.Watch)
        throw ECommandLineError("--serve needs --watch");
    if (!options.Serve && (!options.LabDatabase.empty() || !options.ServeCredentials.empty()))
        throw ECommandLineError("--lab-db and --serve-credentials need --serve");
    // --watch has already refused --mqtt, so at most one of the two is set here; broker refers to
    // whichever it is and is empty when neither is.
    const std::optional<TBrokerUrl>& broker = options.Watch ? options.Watch : options.Mqtt;
    if (!broker && (!options.Station.empty() || !options.MqttCa.empty() || !options.MqttCredentials.empty()))
        throw ECommandLineError("--station, --mqtt-ca and --mqtt-credentials need --mqtt or --watch");
    // A CA file is accepted only with a TLS broker URL, whether that URL came from --mqtt or
    // --watch.
    if (broker && !broker->Tls && !options.MqttCa.empty())
        throw ECommandLineError("--mqtt-ca needs an mqtts:// broker URL");
    // Only --mqtt gets the default, since --watch has already refused --station and its Station
    // stays empty.
    if (options.Mqtt && options.Station.empty())
        options.Station = DefaultStationName();
    return options;
}

// The exit statuses 129, 130 and 143 listed here are 128 plus the numbers of SIGHUP, SIGINT and
// SIGTERM, as THeadlessRun::Check computes them from the signal it received.
std::string UsageText()
{
    return "Usage: kadmor6 [OPTION]...\n"
           "       kadmor6 --watch=URL [--mqtt-ca=FILE] [--mqtt-credentials=FILE]\n"
           "       kadmor6 --watch=URL --serve=[ADDRESS:]PORT [--lab-db=FILE]\n"
           "               [--serve-credentials=FILE] [--mqtt-ca=FILE] [--mqtt-credentials=FILE]\n"
           "       kadmor6 --list-devices\n"
           "Timed cycle testing of up to eight power supplies.\n"
           "\n"
           "  --simulate[=FILE]      use the built-in simulated rig instead of real boards;\n"
           "                         FILE configures it (see simulated-rig.md)\n"
           "  --board-library=PATH   load the board library from this absolute path instead of\n"
           "                         libfendra.so from the system's library search path\n"
           "  --rig=FILE             use the lab's own relay and A/D devices (Modbus TCP or\n"
           "                         RTU, SCPI over TCP or USBTMC, USB HID relay boards)\n"
           "                         that FILE describes; see hardware.md\n"
           "  --list-devices         list the USB HID relay boards, serial ports and USBTMC\n"
           "                         instruments this computer has, and whether this user\n"
           "                         can open each, then exit\n"
           "  --serve-modbus=[ADDRESS:]PORT  with --simulate: serve the simulated rig as a\n"
           "                         Modbus TCP server (ADDRESS 127.0.0.1 unless given) until\n"
           "                         a signal ends it, to try --rig without hardware\n"
           "  --settings=FILE        keep the settings in FILE instead of\n"
           "                         $XDG_CONFIG_HOME/Ostrel/Kadmor_6/1.0.reg\n"
           "  --headless             run without a window: wait for a ready schedule, start\n"
           "                         the run and print every change of the window's texts\n"
           "  --cycles=N             with --headless: end the run after N completed cycles\n"
           "  --quiet                with --headless: print only the final summary\n"
           "  --mqtt=URL             publish this station's runs to the broker at URL,\n"
           "                         mqtt://host[:port] or mqtts://host[:port] (TLS); see\n"
           "                         mqtt.md\n"
           "  --station=NAME         with --mqtt: the station's name in the topics (letters,\n"
           "                         digits, '-', '_', '.'; default: the host name)\n"
           "  --mqtt-ca=FILE         the CA that signed the broker's certificate (mqtts://);\n"
           "                         default: the system's CAs\n"
           "  --mqtt-credentials=FILE  a file holding one line user:password, readable by\n"
           "                         its owner only\n"
           "  --watch=URL            show every station on that broker, one line each, until\n"
           "                         interrupted; takes --mqtt-ca and --mqtt-credentials\n"
           "  --serve=[ADDRESS:]PORT  with --watch: run the lab server instead, serving the\n"
           "                         lab's pages on ADDRESS (default 127.0.0.1) and PORT and\n"
           "                         keeping every run's report; see docs/lab-server.md\n"
           "  --lab-db=FILE          with --serve: the database of runs and reports (default\n"
           "                         $XDG_DATA_HOME/kadmor6/lab.sqlite)\n"
           "  --serve-credentials=FILE  with --serve: ask browsers for the user:password in\n"
           "                         FILE (HTTP basic auth), readable by its owner only\n"
           "  --full-redraw          redraw the whole diagram and table on every tick instead\n"
           "                         of only what changed (to measure the difference)\n"
           "  --no-report            write no report at the end of a run (by default\n"
           "                         \"Report YYYY.MM.DD HH-MM-SS.html\" in the working directory)\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0    normal end; with --headless: the run ended with all relays open\n"
           "  1    with --headless: a voltage fault halted the run (relays opened first);\n"
           "       with --serve: the database or the address could not be opened\n"
           "  2    a wrong command line, simulated-rig configuration, rig file or\n"
           "       credentials file; with --serve-modbus also an address it cannot serve\n"
           "  3    could not start: another copy is running (on the same relay device or\n"
           "       settings file, with --rig); with --headless also an\n"
           "       invalid schedule, a missing board or a failed A/D configuration\n"
           "       (relays found closed are opened first)\n"
           "  129  ended by SIGHUP, after a run was ended and the relays were opened\n"
           "  130  ended by SIGINT, after a run was ended and the relays were opened\n"
           "  143  ended by SIGTERM or the end of the desktop session, after a run was\n"
           "       ended and the relays were opened\n"
           "\n"
           "The documentation named here (and settings.md, the settings file) is installed\n"
           "under /usr/share/doc/kadmor6; in the source it is in docs/.\n";
}

/*
 * Parses rig-file text line by line into a TRigDescription and stops at the first error with a
 * TRigFileError that carries the file, the line and the reason. TParser drops the part of each
 * line after '#', splits the rest into words and dispatches on the first word. Statements allowed
 * only once are recorded in FSeen with their line. A device must be declared above any statement
 * that names it, and each role statement takes its Modbus, SCPI or HID form from the kind of the
 * device it names. Finish runs after the last line to check both roles, fill default channel
 * mappings, check the watchdog against the device timing and reject unused devices.
 */
#include "board/RigFile.h"

#include "board/ConfigText.h"
#include "board/ScpiText.h"
#include "platform/TextConversion.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string_view>

namespace {

// The only baud rates a serial line accepts; Serial checks the number against this list after its
// range check.
constexpr int32_t BaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Decimal, or hexadecimal after "0x", from low to high.
std::optional<int64_t> ParseWhole(std::string_view text, int64_t low, int64_t high)
{
    // A "0x" prefix switches to hex only when at least one character follows it: "0x1F" gives 31,
    // while a bare "0x" is parsed in decimal and then fails on the "x".
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars must consume the whole text, so "12a" is rejected, and so is any value outside
    // low to high.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

bool HostCharacter(char c)
{
    // Letters, digits, '.', '-', '_' and ':'. The colon is allowed because a bracketed IPv6 host
    // keeps its colons once the brackets are removed.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
           || c == ':' || c == '_';
}

class TParser {
public:
    explicit TParser(std::filesystem::path fileName) : FFileName(std::move(fileName)) {}

    TRigDescription Parse(const std::string& text)
    {
        // Splits on '\n' only. A final newline adds no extra empty line, because rest becomes
        // empty. FLine counts from 1.
        std::string_view rest = text;
        while (!rest.empty()) {
            ++FLine;
            const size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            ParseLine(line);
        }
        // Set to 0 so that errors found in Finish report no line, unless Finish points FLine at a
        // particular declaration first.
        FLine = 0;
        Finish();
        return FRig;
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const { throw TRigFileError(FFileName.string(), FLine, reason); }

    void Once(const std::string& statement)
    {
        const auto [it, added] = FSeen.emplace(statement, FLine);
        if (!added)
            Fail(QuoteToken(statement) + " already given on line " + std::to_string(it->second));
    }

    int64_t Whole(std::string_view what, std::string_view text, int64_t low, int64_t high) const
    {
        const std::optional<int64_t> value = ParseWhole(text, low, high);
        if (!value)
            Fail(std::string(what) + ": " + QuoteToken(text) + " is not a whole number from " + std::to_string(low) + " to "
                 + std::to_string(high));
        return *value;
    }

    double Number(std::string_view what, std::string_view text) const
    {
        const std::optional<double> value = TryStrToFloat(text);
        // NaN, infinities and values beyond 1e6 in either direction are rejected.
        if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e6)
            Fail(std::string(what) + ": " + QuoteToken(text) + " is not a number from -1e6 to 1e6");
        return *value;
    }

    // Only devices declared on earlier lines are found, so a device must be declared before any
    // statement that uses it.
    TRigDevice& Device(std::string_view name)
    {
        for (TRigDevice& device : FRig.Devices)
            if (device.Name == name)
                return device;
        // Fail never returns, so there is no fall-through return.
        Fail("no device " + QuoteToken(name) + " declared above");
    }

    void ParseLine(std::string_view line)
    {
        // Accepts CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Checked on the whole line before the comment is cut off, so a control character fails
        // even inside a comment; tabs are the one exception.
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                Fail("control character in line");
        // Everything from the first '#' on is a comment, so no word or SCPI command can contain
        // '#'.
        const std::vector<std::string_view> words = SplitBlanks(line.substr(0, line.find('#')));
        if (words.empty())
            return;
        const std::string_view key = words[0];
        if (key == "device")
            ParseDevice(words);
        else if (key == "timeout-ms" || key == "poll-ms" || key == "command-delay-ms")
            ParseDeviceTime(words);
        else if (key == "scpi")
            ParseScpiCommand(words, line.substr(0, line.find('#')));
        else if (key == "relays")
            ParseRelays(words);
        else if (key == "relays-watchdog")
            ParseWatchdog(words);
        else if (key == "adc")
            ParseAdc(words);
        else if (key == "channel")
            ParseChannel(words);
        else
            Fail("unknown statement " + QuoteToken(key)
                 + "; the statements are device, timeout-ms, poll-ms, command-delay-ms, scpi, relays, relays-watchdog, "
                   "adc and channel");
    }

    // device NAME modbus-tcp HOST[:PORT] | device NAME modbus-rtu PATH BAUD FRAME | device NAME scpi-tcp HOST[:PORT]
    // | device NAME scpi-usbtmc PATH
    // | device NAME usb-hid-relay ID|only
    void ParseDevice(const std::vector<std::string_view>& words)
    {
        // The HID form is tested first; every form needs an exact word count, 4 words for all of
        // them except modbus-rtu, which needs 6.
        if (words.size() == 4 && words[2] == "usb-hid-relay")
            return AddDevice(words[1], HidRelayBoard(words[3]));
        const bool tcp = words.size() == 4 && words[2] == "modbus-tcp";
        const bool rtu = words.size() == 6 && words[2] == "modbus-rtu";
        const bool scpi = words.size() == 4 && words[2] == "scpi-tcp";
        const bool usbtmc = words.size() == 4 && words[2] == "scpi-usbtmc";
        if (!tcp && !rtu && !scpi && !usbtmc)
            Fail("'device' takes a name and 'modbus-tcp HOST[:PORT]', 'modbus-rtu DEVICE BAUD FRAME', "
                 "'scpi-tcp HOST[:PORT]', 'scpi-usbtmc DEVICE' or 'usb-hid-relay ID'");
        TRigDevice device;
        if (tcp)
            device.Where = TcpAddress(words[3]);
        else if (scpi) {
            const TModbusTcpAddress address = TcpAddress(words[3], "scpi-tcp", 5025);
            device.Where = TScpiTcpAddress{address.Host, address.Port};
            // These SCPI defaults are set here at declaration, so a later timeout-ms or poll-ms
            // line overrides them.
            device.TimeoutMs = 2000; // instruments answer slowly: a scan takes its time
            device.PollMs = 200;
        } else if (usbtmc) {
            if (words[3].front() != '/')
                Fail("'scpi-usbtmc': " + QuoteToken(words[3]) + " is not an absolute device path such as /dev/usbtmc0");
            device.Where = TScpiUsbtmcPath{std::string(words[3])};
            device.TimeoutMs = 2000;
            device.PollMs = 200;
        } else
            device.Where = Serial(words[3], words[4], words[5]);
        AddDevice(words[1], std::move(device));
    }

    void AddDevice(std::string_view name, TRigDevice device)
    {
        device.Name = std::string(name);
        device.Line = FLine;
        // Both the names and the places must be unique across all declared devices.
        for (const TRigDevice& other : FRig.Devices)
            if (other.Name == device.Name)
                Fail("device " + QuoteToken(device.Name) + " already declared on line " + std::to_string(other.Line));
        for (const TRigDevice& other : FRig.Devices)
            if (SamePlace(other.Where, device.Where))
                Fail("device " + QuoteToken(device.Name) + " is at the same place as " + QuoteToken(other.Name) + " on line "
                     + std::to_string(other.Line) + "; name it once and put both roles on it");
        FRig.Devices.push_back(std::move(device));
    }

    // The same variant index means the same kind. Serial lines compare only their path, so one
    // path with two baud rates counts as the same place. Two "only" HID boards (empty id) also
    // collide.
    static bool SamePlace(const decltype(TRigDevice::Where)& a, const decltype(TRigDevice::Where)& b)
    {
        if (a.index() != b.index())
            return false;
        if (const auto* board = std::get_if<THidRelayBoardId>(&a))
            return board->Id == std::get<THidRelayBoardId>(b).Id;
        if (const auto* tcp = std::get_if<TModbusTcpAddress>(&a))
            return tcp->Host == std::get<TModbusTcpAddress>(b).Host && tcp->Port == std::get<TModbusTcpAddress>(b).Port;
        if (const auto* scpi = std::get_if<TScpiTcpAddress>(&a))
            return scpi->Host == std::get<TScpiTcpAddress>(b).Host && scpi->Port == std::get<TScpiTcpAddress>(b).Port;
        if (const auto* usb = std::get_if<TScpiUsbtmcPath>(&a))
            return usb->Path == std::get<TScpiUsbtmcPath>(b).Path;
        return std::get<TSerialLine>(a).Path == std::get<TSerialLine>(b).Path;
    }

    TModbusTcpAddress TcpAddress(std::string_view text, const std::string& kind = "modbus-tcp", uint16_t defaultPort = 502) const
    {
        TModbusTcpAddress address;
        address.Port = defaultPort;
        std::string_view host = text;
        std::optional<std::string_view> port;
        // "[::1]:1502" gives host "::1" and port 1502, "[::1]" keeps the default port, and
        // "[::1]x" fails.
        if (!text.empty() && text.front() == '[') { // [IPv6]:port
            const size_t close = text.find(']');
            if (close == std::string_view::npos)
                Fail("'" + kind + "': " + QuoteToken(text) + " lacks the ']' after an IPv6 address");
            host = text.substr(1, close - 1);
            if (close + 1 < text.size()) {
                if (text[close + 1] != ':')
                    Fail("'" + kind + "': " + QuoteToken(text) + " has something other than ':PORT' after ']'");
                port = text.substr(close + 2);
            }
        } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
            // More than one colon without brackets fails, as in "::1:502".
            if (text.find(':') != colon)
                Fail("'" + kind + "': " + QuoteToken(text) + ": write an IPv6 address in brackets, [::1]:" + std::to_string(defaultPort));
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
        // ":502" or "[]" leaves no host and fails.
        if (host.empty())
            Fail("'" + kind + "' needs a host");
        for (const char c : host)
            if (!HostCharacter(c))
                Fail("'" + kind + "': " + QuoteToken(host) + " is not a host name or address");
        address.Host = std::string(host);
        if (port)
            address.Port = static_cast<uint16_t>(Whole("'" + kind + "' port", *port, 1, 65535));
        return address;
    }

    TSerialLine Serial(std::string_view path, std::string_view baud, std::string_view frame) const
    {
        TSerialLine line;
        if (path.front() != '/')
            Fail("'modbus-rtu': " + QuoteToken(path) + " is not an absolute device path such as /dev/ttyUSB0");
        line.Path = std::string(path);
        // The number is range-checked first, then it must be one of BaudRates.
        const int64_t rate = Whole("'modbus-rtu' baud rate", baud, 1, 4000000);
        bool known = false;
        for (const int32_t b : BaudRates)
            known = known || b == rate;
        if (!known)
            Fail("'modbus-rtu': baud rate " + QuoteToken(baud)
                 + " is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400");
        line.Baud = static_cast<int32_t>(rate);
        // A frame is three characters: data bits 7 or 8, parity N, E or O, and stop bits 1 or 2.
        if (frame.size() != 3 || (frame[0] != '7' && frame[0] != '8') || (frame[1] != 'N' && frame[1] != 'E' && frame[1] != 'O')
            || (frame[2] != '1' && frame[2] != '2'))
            Fail("'modbus-rtu': frame " + QuoteToken(frame) + " is not data bits, parity and stop bits such as 8N1, 8E1 or 7E2");
        line.DataBits = frame[0] - '0';
        line.Parity = frame[1];
        line.StopBits = frame[2] - '0';
        return line;
    }

    // timeout-ms NAME MS | poll-ms NAME MS
    void ParseDeviceTime(const std::vector<std::string_view>& words)
    {
        // Also handles command-delay-ms, which ParseLine sends here as well.
        const std::string key(words[0]);
        if (words.size() != 3)
            Fail(QuoteToken(key) + " takes a device name and a number of milliseconds");
        TRigDevice& device = Device(words[1]);
        // Each timing key may be given once per device.
        Once(key + " " + device.Name);
        if (key == "timeout-ms" && IsHidRelay(device))
            Fail("'timeout-ms' is not for a USB HID relay board: the kernel bounds each of its reports");
        if (key == "timeout-ms")
            device.TimeoutMs = static_cast<int32_t>(Whole("'timeout-ms'", words[2], 10, 60000));
        else if (key == "command-delay-ms") {
            if (!IsScpi(device))
                Fail("'command-delay-ms' is for SCPI devices");
            device.CommandDelayMs = static_cast<int32_t>(Whole("'command-delay-ms'", words[2], 0, 5000));
        } else
            device.PollMs = static_cast<int32_t>(Whole("'poll-ms'", words[2], 1, 60000));
    }

    // Unit ids: 1 to 247 on a serial line; a TCP device also takes 0 and 255, which
    // gateways and plain TCP modules use.
    int32_t Unit(const TRigDevice& device, std::string_view text) const
    {
        // Serial lines take 1 to 247; TCP devices take 0 to 255.
        if (std::holds_alternative<TSerialLine>(device.Where))
            return static_cast<int32_t>(Whole("'unit' on a serial line", text, 1, 247));
        return static_cast<int32_t>(Whole("'unit'", text, 0, 255));
    }

    // relays NAME unit ID coils FIRST [write-multiple-coils|write-single-coils] [no-read-back]
    // relays NAME unit ID holding-register ADDRESS [no-read-back]
    void ParseRelays(const std::vector<std::string_view>& words)
    {
        // Device fails here if the name is not declared, before any form is chosen.
        if (words.size() >= 2 && IsScpi(Device(words[1])))
            return ParseScpiRelays(words);
        if (words.size() >= 2 && IsHidRelay(Device(words[1])))
            return ParseHidRelays(words);
        if (words.size() < 6 || words[2] != "unit" || (words[4] != "coils" && words[4] != "holding-register"))
            Fail("'relays' takes a device, 'unit ID', then 'coils FIRST' or 'holding-register ADDRESS'");
        // All three relays forms share the key "relays", so the file may hold only one relays
        // statement of any family.
        Once("relays");
        TModbusRelays& relays = FRig.Relays;
        const TRigDevice& device = Device(words[1]);
        relays.Device = device.Name;
        relays.Unit = Unit(device, words[3]);
        const bool coils = words[4] == "coils";
        relays.Style = coils ? TRelayWriteStyle::MultipleCoils : TRelayWriteStyle::HoldingRegister;
        // For coils First stops at 65528, so that relay 8 at First + 7 still fits in 65535.
        relays.First = static_cast<uint16_t>(Whole(coils ? "'coils'" : "'holding-register'", words[5], 0, coils ? 65535 - 7 : 65535));
        bool styleGiven = false;
        // Option words may come in any order, each once. The write style is accepted only after
        // "coils", so a holding register always uses HoldingRegister.
        for (size_t i = 6; i < words.size(); ++i) {
            if (coils && !styleGiven && (words[i] == "write-multiple-coils" || words[i] == "write-single-coils")) {
                styleGiven = true;
                relays.Style = words[i] == "write-single-coils" ? TRelayWriteStyle::SingleCoils : TRelayWriteStyle::MultipleCoils;
            } else if (words[i] == "no-read-back" && relays.ReadBack) {
                relays.ReadBack = false;
            } else {
                Fail("'relays': " + QuoteToken(words[i]) + " is not "
                     + (coils ? "write-multiple-coils, write-single-coils or no-read-back (each once)" : "no-read-back"));
            }
        }
    }

    // relays-watchdog holding-register ADDRESS ms MS [step-ms STEP]
    void ParseWatchdog(const std::vector<std::string_view>& words)
    {
        const bool plain = words.size() == 5;
        const bool stepped = words.size() == 7 && words[5] == "step-ms";
        // Exactly 5 words, or 7 with "step-ms STEP".
        if (!(plain || stepped) || words[1] != "holding-register" || words[3] != "ms")
            Fail("'relays-watchdog' takes 'holding-register ADDRESS ms MS', then optionally 'step-ms STEP'");
        Once("relays-watchdog");
        TRelayWatchdog watchdog;
        watchdog.Register = static_cast<uint16_t>(Whole("'holding-register'", words[2], 0, 65535));
        watchdog.Ms = static_cast<int32_t>(Whole("'ms'", words[4], 100, 600000));
        if (stepped)
            watchdog.StepMs = static_cast<int32_t>(Whole("'step-ms'", words[6], 1, 60000));
        // The register takes Ms / StepMs, which must be whole and fit 16 bits. 1000 ms in 10 ms
        // steps gives 100, 1050 ms in 100 ms steps fails, and 600000 ms in 1 ms steps (600000
        // steps) fails.
        if (watchdog.Ms % watchdog.StepMs != 0 || watchdog.Ms / watchdog.StepMs > 65535)
            Fail("'relays-watchdog': " + std::to_string(watchdog.Ms) + " ms is not a whole number of "
                 + std::to_string(watchdog.StepMs) + " ms steps up to 65535 steps");
        // Remembered so that Finish can report its errors at this line.
        FWatchdogLine = FLine;
        // Stored on the Modbus relays whatever the relays' family; Finish rejects it when the
        // relays are SCPI or HID.
        FRig.Relays.Watchdog = watchdog;
    }

    // adc NAME unit ID input-registers|holding-registers FIRST COUNT signed|unsigned [scale S] [offset O]
    void ParseAdc(const std::vector<std::string_view>& words)
    {
        if (words.size() >= 2 && IsScpi(Device(words[1])))
            return ParseScpiAdc(words);
        if (words.size() >= 2 && IsHidRelay(Device(words[1])))
            Fail("device " + QuoteToken(words[1]) + " is a USB HID relay board, which has no A/D; take the readings from "
                 "a Modbus or SCPI device");
        if (words.size() < 8 || words[2] != "unit" || (words[4] != "input-registers" && words[4] != "holding-registers")
            || (words[7] != "signed" && words[7] != "unsigned"))
            Fail("'adc' takes a device, 'unit ID', 'input-registers' or 'holding-registers', the first register, "
                 "how many, and 'signed' or 'unsigned'");
        Once("adc");
        TModbusAdc& adc = FRig.Adc;
        const TRigDevice& device = Device(words[1]);
        adc.Device = device.Name;
        adc.Unit = Unit(device, words[3]);
        adc.Kind = words[4] == "input-registers" ? TRegisterKind::Input : TRegisterKind::Holding;
        adc.First = static_cast<uint16_t>(Whole("'adc' first register", words[5], 0, 65535));
        // At most 125 registers, because all of them are read in one request.
        adc.Count = static_cast<int32_t>(Whole("'adc' register count", words[6], 1, 125));
        // First 65530 with Count 10 would end at 65539 and fails.
        if (adc.First + adc.Count - 1 > 65535)
            Fail("'adc': registers " + std::to_string(adc.First) + " to " + std::to_string(adc.First + adc.Count - 1)
                 + " run past 65535");
        adc.Signed = words[7] == "signed";
        // The adc line's scale and offset become the defaults for each channel line and for the
        // automatic mapping in Finish.
        const auto [scale, offset] = ScaleOffset(words, 8, {1.0, 0.0});
        FAdcScale = scale;
        FAdcOffset = offset;
        FAdcLine = FLine;
    }

    // Optional "scale S" and "offset O" from words[from] on, each at most once.
    std::pair<double, double> ScaleOffset(const std::vector<std::string_view>& words, size_t from,
                                          std::pair<double, double> value) const
    {
        bool scaleGiven = false, offsetGiven = false;
        // Words are taken in pairs. A trailing word without a value, or a key given twice, fails.
        for (size_t i = from; i < words.size(); i += 2) {
            if (i + 1 >= words.size() || !((words[i] == "scale" && !scaleGiven) || (words[i] == "offset" && !offsetGiven)))
                Fail(QuoteToken(words[0]) + ": " + QuoteToken(words[i]) + " is not 'scale S' or 'offset O' (each once)");
            if (words[i] == "scale") {
                scaleGiven = true;
                value.first = Number("'scale'", words[i + 1]);
            } else {
                offsetGiven = true;
                value.second = Number("'offset'", words[i + 1]);
            }
        }
        return value;
    }

    // channel N register R [scale S] [offset O]; channel N belongs to PS N.
    void ParseChannel(const std::vector<std::string_view>& words)
    {
        // The SCPI form is chosen only when an SCPI adc statement came earlier.
        if (FRig.ScpiAdc)
            return ParseScpiChannel(words);
        if (words.size() < 4 || words[2] != "register")
            Fail("'channel' takes a channel from 1 to 16, 'register R', then optionally 'scale S' and 'offset O'");
        // FAdcLine stays 0 until an adc statement is parsed.
        if (FAdcLine == 0)
            Fail("'channel' comes after the 'adc' statement it maps");
        const int64_t channel = Whole("'channel'", words[1], 1, RigAdcChannels);
        Once("channel " + std::to_string(channel));
        const TModbusAdc& adc = FRig.Adc;
        const int64_t last = adc.First + adc.Count - 1;
        TAdcChannel mapped;
        // The register must lie within the adc's read range, First to First + Count - 1.
        mapped.Register = static_cast<uint16_t>(Whole("'register'", words[3], adc.First, last));
        std::tie(mapped.Scale, mapped.Offset) = ScaleOffset(words, 4, {FAdcScale, FAdcOffset});
        // Collected in FMapped and copied only in Finish. Once any channel is mapped, the whole
        // default mapping is replaced, and unmapped channels read 0 V.
        FMapped[static_cast<size_t>(channel - 1)] = mapped;
        FAnyMapped = true;
    }

    // relays NAME outputs LIST: relay k is the k-th output of the list.
    void ParseScpiRelays(const std::vector<std::string_view>& words)
    {
        if (words.size() != 4 || words[2] != "outputs")
            Fail("'relays' on an SCPI device takes the device and 'outputs LIST', such as 'outputs 1,2,3'");
        Once("relays");
        TScpiRelays relays;
        relays.Device = std::string(words[1]);
        relays.Outputs = ChannelList("'outputs'", words[3]);
        // At most 8 outputs, one per relay; relays past the list stay open.
        if (relays.Outputs.size() > 8)
            Fail("'outputs': " + QuoteToken(words[3]) + " lists more than the 8 relays");
        FRig.ScpiRelays = relays;
    }

    // adc NAME scan LIST [scale S] [offset O] | adc NAME outputs LIST [scale S] [offset O]
    void ParseScpiAdc(const std::vector<std::string_view>& words)
    {
        if (words.size() < 4 || (words[2] != "scan" && words[2] != "outputs"))
            Fail("'adc' on an SCPI device takes the device, then 'scan LIST' (a meter's channels) or 'outputs LIST' "
                 "(a supply's own measurement), then optionally 'scale S' and 'offset O'");
        Once("adc");
        TScpiAdc adc;
        adc.Device = std::string(words[1]);
        adc.Scan = words[2] == "scan";
        adc.ChannelList = std::string(words[3]);
        adc.Inputs = ChannelList(adc.Scan ? "'scan'" : "'outputs'", words[3]);
        // Kept in FAdcScale and FAdcOffset as the defaults for later channel lines and for
        // FinishScpi.
        std::tie(FAdcScale, FAdcOffset) = ScaleOffset(words, 4, {1.0, 0.0});
        FAdcLine = FLine;
        FRig.ScpiAdc = adc;
    }

    std::vector<int32_t> ChannelList(const std::string& what, std::string_view text) const
    {
        const std::optional<std::vector<int32_t>> list = ExpandChannelList(text);
        if (!list)
            Fail(what + ": " + QuoteToken(text)
                 + " is not a list of channels from 0 to 9999 such as 101:104,201 (at most 64, ranges rising)");
        return *list;
    }

    // channel N input C [scale S] [offset O]: C is one of the scan's channels, or of the outputs.
    void ParseScpiChannel(const std::vector<std::string_view>& words)
    {
        if (words.size() < 4 || words[2] != "input")
            Fail("'channel' on an SCPI device takes a channel from 1 to 16, 'input C' (an instrument channel or "
                 "output of the 'adc' list), then optionally 'scale S' and 'offset O'");
        const int64_t channel = Whole("'channel'", words[1], 1, RigAdcChannels);
        Once("channel " + std::to_string(channel));
        // ParseChannel comes here only once an SCPI adc exists, so the optional holds a value.
        const std::vector<int32_t>& inputs = FRig.ScpiAdc->Inputs;
        const int64_t input = Whole("'input'", words[3], 0, 9999);
        const auto found = std::find(inputs.begin(), inputs.end(), input);
        if (found == inputs.end())
            Fail("'input': " + QuoteToken(words[3]) + " is not in the 'adc' list " + QuoteToken(FRig.ScpiAdc->ChannelList));
        TScpiChannel mapped;
        // Input stores the position in the list, not the channel number: with the list
        // 101,102,103, input 103 is stored as 2.
        mapped.Input = static_cast<int32_t>(found - inputs.begin());
        std::tie(mapped.Scale, mapped.Offset) = ScaleOffset(words, 4, {FAdcScale, FAdcOffset});
        FRig.ScpiAdc->Channels[static_cast<size_t>(channel - 1)] = mapped;
        FAnyMapped = true;
    }

    // usb-hid-relay ID|only: the id as the board reports it (--list-devices shows it).
    TRigDevice HidRelayBoard(std::string_view id) const
    {
        // The id must be printable ASCII with no blanks.
        const bool visible = std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if (id != "only" && (id.size() != 5 || !visible))
            Fail("'usb-hid-relay': " + QuoteToken(id) + " is neither a board's 5-character id, as --list-devices shows "
                 "it, nor 'only'");
        TRigDevice device;
        // "only" is stored as an empty id, which DeviceText shows as "(the only board)".
        device.Where = THidRelayBoardId{id == "only" ? std::string() : std::string(id)};
        return device;
    }

    // relays NAME count N: the board's relays 1 to N are the program's relays 1 to N.
    void ParseHidRelays(const std::vector<std::string_view>& words)
    {
        if (words.size() != 4 || words[2] != "count")
            Fail("'relays' on a USB HID relay board takes the device and 'count N', the relays used from 1 to 8");
        Once("relays");
        FRig.HidRelays = THidRelays{std::string(words[1]), static_cast<int32_t>(Whole("'count'", words[3], 1, 8))};
    }

    // scpi NAME setup|read|on|off|state|measure COMMAND...: the rest of the line, blanks and all.
    void ParseScpiCommand(const std::vector<std::string_view>& words, std::string_view line)
    {
        if (words.size() < 4)
            Fail("'scpi' takes a device, one of setup, read, on, off, state and measure, and the command");
        TRigDevice& device = Device(words[1]);
        if (!IsScpi(device))
            Fail("'scpi': device " + QuoteToken(device.Name) + " is not an SCPI device");
        const std::string_view what = words[2];
        // words[3] points into line, so the pointer difference gives its offset. The command is
        // the original text from that word up to the comment, inner blanks included, with trailing
        // blanks and tabs removed.
        std::string command(line.substr(static_cast<size_t>(words[3].data() - line.data())));
        while (command.back() == ' ' || command.back() == '\t')
            command.pop_back();
        TScpiCommands& commands = device.Commands;
        const bool output = what == "on" || what == "off" || what == "state" || what == "measure";
        // Per-output commands must contain "{output}".
        if (output && command.find("{output}") == std::string::npos)
            Fail("'scpi " + std::string(what) + "': the command needs '{output}' where the output's number goes");
        if (what == "setup") {
            // Setup is not limited by Once. The first setup line for a device clears the defaults
            // and later ones append, so two setup lines give exactly those two commands in file
            // order.
            if (FSetupGiven.insert(device.Name).second)
                commands.Setup.clear(); // the file's own sequence replaces the default one
            commands.Setup.push_back(command);
            return;
        }
        // Every other command kind may be given once per device.
        Once("scpi " + device.Name + " " + std::string(what));
        if (what == "read")
            commands.Read = command;
        else if (what == "on")
            commands.On = command;
        else if (what == "off")
            commands.Off = command;
        else if (what == "state")
            commands.State = command;
        else if (what == "measure")
            commands.Measure = command;
        else
            Fail("'scpi': " + QuoteToken(what) + " is not setup, read, on, off, state or measure");
    }

    void FinishScpi()
    {
        if (!FRig.ScpiAdc)
            return;
        TScpiAdc& adc = *FRig.ScpiAdc;
        if (!FAnyMapped)
            // Unmapped: the list's i-th input feeds channel i + 1.
            for (size_t i = 0; i < std::min<size_t>(adc.Inputs.size(), RigAdcChannels); ++i)
                adc.Channels[i] = TScpiChannel{static_cast<int32_t>(i), FAdcScale, FAdcOffset};
    }

    void Finish()
    {
        // At least one relays statement and one adc statement are needed, of any family.
        if (FRig.Relays.Device.empty() && !FRig.ScpiRelays && !FRig.HidRelays)
            Fail("no 'relays' statement: say which device switches the relays");
        if (FRig.Adc.Device.empty() && !FRig.ScpiAdc)
            Fail("no 'adc' statement: say which device gives the A/D readings");
        if ((FRig.ScpiRelays || FRig.HidRelays) && FRig.Relays.Watchdog) {
            FLine = FWatchdogLine;
            Fail("'relays-watchdog' is for Modbus relay modules");
        }
        FinishScpi();
        TModbusAdc& adc = FRig.Adc;
        // An explicit Modbus mapping replaces the default one; when the A/D is SCPI, FMapped is
        // not used.
        if (FAnyMapped && !FRig.ScpiAdc) {
            adc.Channels = FMapped;
        } else if (!adc.Device.empty()) {
            // Unmapped: register First + i feeds channel i + 1, as far as the registers go.
            for (int32_t i = 0; i < std::min(adc.Count, RigAdcChannels); ++i)
                adc.Channels[static_cast<size_t>(i)] = TAdcChannel{static_cast<uint16_t>(adc.First + i), FAdcScale, FAdcOffset};
        }
        if (const auto& watchdog = FRig.Relays.Watchdog) {
            // Relays.Device is set here. A watchdog with SCPI or HID relays has already failed
            // above, and with no relays statement of any family Finish has failed before that.
            const TRigDevice& device = Device(FRig.Relays.Device);
            // The thread must talk to the module well within the time, or it opens the relays mid-run.
            if (watchdog->Ms < 2 * (device.PollMs + device.TimeoutMs)) {
                FLine = FWatchdogLine;
                Fail("'relays-watchdog': " + std::to_string(watchdog->Ms) + " ms is less than twice device "
                     + QuoteToken(device.Name) + "'s poll-ms plus timeout-ms (" + std::to_string(device.PollMs + device.TimeoutMs)
                     + " ms); the module would open the relays during a run");
            }
        }
        // Every declared device must serve at least one role.
        for (const TRigDevice& device : FRig.Devices)
            if (device.Name != FRig.Relays.Device && device.Name != adc.Device
                && !(FRig.ScpiRelays && FRig.ScpiRelays->Device == device.Name)
                && !(FRig.ScpiAdc && FRig.ScpiAdc->Device == device.Name)
                && !(FRig.HidRelays && FRig.HidRelays->Device == device.Name)) {
                FLine = device.Line;
                Fail("device " + QuoteToken(device.Name) + " is neither the relays' nor the A/D's");
            }
    }

    std::filesystem::path FFileName;
    int32_t FLine = 0;
    std::map<std::string, int32_t> FSeen;
    TRigDescription FRig;
    double FAdcScale = 1.0;
    double FAdcOffset = 0.0;
    int32_t FAdcLine = 0;
    int32_t FWatchdogLine = 0;
    bool FAnyMapped = false;
    std::set<std::string> FSetupGiven;
    std::array<std::optional<TAdcChannel>, RigAdcChannels> FMapped;
};

} // namespace

// Gives the text that messages use to name a device. HID and SCPI texts carry no unit; Modbus
// texts end with " unit N". A TCP host that contains ':' is shown in brackets.
std::string DeviceText(const TRigDevice& device, int32_t unit)
{
    std::string where;
    if (const auto* board = std::get_if<THidRelayBoardId>(&device.Where))
        return "usb-hid-relay " + (board->Id.empty() ? "(the only board)" : board->Id);
    if (const auto* usb = std::get_if<TScpiUsbtmcPath>(&device.Where))
        return "scpi-usbtmc " + usb->Path;
    if (const auto* scpi = std::get_if<TScpiTcpAddress>(&device.Where)) {
        const bool v6 = scpi->Host.find(':') != std::string::npos;
        return "scpi-tcp " + (v6 ? "[" + scpi->Host + "]" : scpi->Host) + ":" + std::to_string(scpi->Port);
    }
    if (const auto* tcp = std::get_if<TModbusTcpAddress>(&device.Where)) {
        const bool v6 = tcp->Host.find(':') != std::string::npos;
        where = "modbus-tcp " + (v6 ? "[" + tcp->Host + "]" : tcp->Host) + ":" + std::to_string(tcp->Port);
    } else {
        const TSerialLine& line = std::get<TSerialLine>(device.Where);
        where = "modbus-rtu " + line.Path;
    }
    return where + " unit " + std::to_string(unit);
}

TRigDescription ParseRigFile(const std::string& text, const std::filesystem::path& fileName)
{
    // A fresh parser for each text, so no state carries over from an earlier file.
    return TParser(fileName).Parse(text);
}

TRigDescription LoadRigFile(const std::filesystem::path& file)
{
    std::string error;
    const std::optional<std::string> text = ReadConfigText(file, "rig file", error);
    if (!text)
        throw TRigFileError(file.string(), 0, error);
    return ParseRigFile(*text, file);
}

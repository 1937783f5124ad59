// The rig file: a text gives a description within the documented ranges or a
// TRigFileError naming the file and a line of it (0 for what the whole file lacks), never
// anything else; line ends in CR LF, and tabs in place of blanks, read the same.

#include "FuzzProperty.h"
#include "board/RigFile.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Used both for parsing and for comparing with the file an error reports.
const std::filesystem::path FileName = "/fuzz/bench.rig";

// The description as text, to compare two outcomes.
std::string Outcome(const std::string& text)
{
    try {
        // Only the fields written below enter the text, so two descriptions that differ elsewhere,
        // such as in the SCPI roles, give the same text.
        const TRigDescription rig = ParseRigFile(text, FileName);
        std::string shown;
        for (const TRigDevice& device : rig.Devices)
            shown += DeviceText(device, 0) + " " + std::to_string(device.TimeoutMs) + " " + std::to_string(device.PollMs) + ";";
        shown += rig.Relays.Device + " " + std::to_string(rig.Relays.Unit) + " " + std::to_string(rig.Relays.First) + " "
                 + std::to_string(static_cast<int>(rig.Relays.Style)) + std::to_string(rig.Relays.ReadBack) + ";";
        if (rig.HidRelays)
            shown += "hid " + rig.HidRelays->Device + " " + std::to_string(rig.HidRelays->Count) + ";";
        for (const auto& channel : rig.Adc.Channels)
            shown += channel ? std::to_string(channel->Register) + "*" + std::to_string(channel->Scale) + "+"
                                   + std::to_string(channel->Offset) + ","
                             : "-,";
        return shown;
    } catch (const TRigFileError& e) {
        const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        Require(e.Line() >= 0 && e.Line() <= lines, "an error names a line of the text, or none");
        Require(e.File() == FileName.string(), "an error names the file");
        // Two failures compare equal when they name the same line, whatever their messages.
        return "error " + std::to_string(e.Line());
    }
}

void CheckRanges(const std::string& text)
{
    // The text is parsed again because Outcome keeps only a summary; a refused text was already
    // checked there and returns at once.
    TRigDescription rig;
    try {
        rig = ParseRigFile(text, FileName);
    } catch (const TRigFileError&) {
        return;
    }
    // Each role is of exactly one family: the relays Modbus, SCPI or a HID board; the A/D Modbus or SCPI.
    const bool modbusRelays = !rig.Relays.Device.empty(), modbusAdc = !rig.Adc.Device.empty();
    // The int sum is 1 only when exactly one relay family is present; modbusAdc !=
    // ScpiAdc.has_value() is true only when exactly one A/D family is.
    Require(!rig.Devices.empty() && int(modbusRelays) + int(rig.ScpiRelays.has_value()) + int(rig.HidRelays.has_value()) == 1
                && modbusAdc != rig.ScpiAdc.has_value(),
            "a rig has relays and an A/D, each of one family");
    for (const TRigDevice& device : rig.Devices)
        Require(device.TimeoutMs >= 10 && device.TimeoutMs <= 60000 && device.PollMs >= 1 && device.PollMs <= 60000,
                "device times are in range");
    for (size_t i = 0; i < rig.Devices.size(); ++i) {
        const auto& where = rig.Devices[i].Where;
        // get_if gives null unless the place is a USBTMC path, so other places skip this check.
        if (const auto* usb = std::get_if<TScpiUsbtmcPath>(&where))
            Require(!usb->Path.empty() && usb->Path.front() == '/', "a device file is an absolute path");
        // Each device is compared only with those before it, once per pair; two devices share a
        // place when DeviceText writes the same text for both.
        for (size_t j = 0; j < i; ++j)
            Require(DeviceText(rig.Devices[j], 0) != DeviceText(rig.Devices[i], 0), "no two devices at one place");
    }
    if (modbusRelays) {
        Require(rig.Relays.Unit >= 0 && rig.Relays.Unit <= 255, "unit ids fit a byte");
        if (rig.Relays.Watchdog)
            Require(rig.Relays.Watchdog->Ms % rig.Relays.Watchdog->StepMs == 0, "the watchdog is whole steps");
    }
    if (modbusAdc) {
        Require(rig.Adc.Unit >= 0 && rig.Adc.Unit <= 255, "unit ids fit a byte");
        // At most 125 registers in one Modbus read, and the last one read must exist: First 65500
        // with Count 40 ends at 65539 and fails.
        Require(rig.Adc.Count >= 1 && rig.Adc.Count <= 125 && rig.Adc.First + rig.Adc.Count - 1 <= 65535,
                "one read request");
        for (const auto& channel : rig.Adc.Channels)
            Require(!channel || (channel->Register >= rig.Adc.First && channel->Register < rig.Adc.First + rig.Adc.Count),
                    "a channel's register is among those read");
    }
    for (const TRigDevice& device : rig.Devices)
        if (IsHidRelay(device)) {
            const std::string& id = std::get<THidRelayBoardId>(device.Where).Id;
            // Bytes 0x21 to 0x7E are visible ASCII with no blank, so "AB 12" fails while "ABC12"
            // passes.
            Require(id.empty() || (id.size() == 5 && std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; })),
                    "a HID board's id is five visible characters, or none for the only board");
            // A HID board device must be the one the HID relays name; a HID board kept for another
            // role fails.
            Require(rig.HidRelays && rig.HidRelays->Device == device.Name, "a HID board is the relays' and nothing else");
        }
    if (rig.HidRelays)
        Require(rig.HidRelays->Count >= 1 && rig.HidRelays->Count <= 8, "a HID board gives one to eight relays");
    if (rig.ScpiRelays)
        Require(!rig.ScpiRelays->Outputs.empty() && rig.ScpiRelays->Outputs.size() <= 8, "one to eight outputs as relays");
    if (rig.ScpiAdc)
        for (const auto& channel : rig.ScpiAdc->Channels)
            Require(!channel || (channel->Input >= 0 && static_cast<size_t>(channel->Input) < rig.ScpiAdc->Inputs.size()),
                    "a channel reads one of the instrument's inputs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string outcome = Outcome(text);
    CheckRanges(text);
    // Only texts without a CR are converted, so each CR in the copy stands before an LF.
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (const char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        Require(Outcome(crlf) == outcome, "CR LF line ends read as LF");
    }
    // Unlike the rig configuration check, every text gets the tab variant, with no word left out.
    std::string tabs = text;
    std::replace(tabs.begin(), tabs.end(), ' ', '\t');
    Require(Outcome(tabs) == outcome, "tabs separate words as blanks do");
    return 0;
}

/*
 * Answers the device link's calls with SCPI commands through one TScpiExchange, on USBTMC or TCP
 * by the device's address. Connect opens, asks *IDN?, sends *CLS and, for a scanning meter, the
 * setup lines followed by an error queue check. A relay mask has bit k for outputs[k], and a set
 * bit means open (off): SwitchOutputs sends the differing bits, offs before ons, and ReadOutputs
 * rebuilds the mask by asking every output. Scan gets the inputs' values in one read or one
 * measure per needed input, then scales them per channel.
 */
#include "board/ScpiLink.h"

#include "board/ScpiTcp.h"
#include "board/ScpiText.h"
#include "board/ScpiUsbtmc.h"

namespace {

constexpr std::chrono::milliseconds FirstBackoff{200};
constexpr std::chrono::milliseconds LongestBackoff{5000};

// An address that is not a USBTMC path must be a TCP address; std::get throws
// std::bad_variant_access otherwise.
std::unique_ptr<TScpiTransport> TransportOf(const TRigDevice& device)
{
    if (const auto* usb = std::get_if<TScpiUsbtmcPath>(&device.Where))
        return std::make_unique<TScpiUsbtmc>(usb->Path);
    return std::make_unique<TScpiTcp>(std::get<TScpiTcpAddress>(device.Where));
}

} // namespace

TScpiLink::TScpiLink(TRigDevice device, std::optional<TScpiRelays> relays, std::optional<TScpiAdc> adc, TRigReport report)
    // A contact may take a connection, *IDN?, the setup and a first round.
    : TDeviceLink(std::move(device), relays.has_value(), adc.has_value(), {FirstBackoff, LongestBackoff, 4},
                  "; the outputs may still be on", std::move(report))
    , FRelays(std::move(relays))
    , FAdc(std::move(adc))
    , FExchange(TransportOf(FDevice), FDevice.TimeoutMs, FDevice.CommandDelayMs)
{
    // Called only once FRelays, FAdc and FExchange are built.
    Start();
}

TScpiLink::~TScpiLink()
{
    // Stop comes first, so the socket or device file is closed only after Stop returns.
    Stop();
    Disconnect();
}

void TScpiLink::Interrupt() { FExchange.Interrupt(); }

std::string TScpiLink::RoleDevice(bool) const { return DeviceText(FDevice, 0); }

std::string TScpiLink::ConnectedLine(const std::string& identity) const
{
    // The label follows whether relays were configured; an empty *IDN? reply still gives a
    // readable line.
    return std::string(FRelays ? "Relays" : "A/D") + ": " + DeviceText(FDevice, 0) + ": connected to "
           + (identity.empty() ? "an instrument with no *IDN? text" : identity) + "\n";
}

// BadReply, InstrumentError and WrongState keep the connection; only a timeout, a lost connection
// or an unreachable instrument drop it.
bool TScpiLink::Drops(const TLinkFailure& failure) const { return EndsConnection(failure.Code); }

std::optional<uint8_t> TScpiLink::SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    if (!SwitchOutputs(mask, known, failure))
        return std::nullopt;
    const std::optional<uint8_t> confirmed = ReadOutputs(failure);
    // A mismatch still returns the read-back mask, so the caller learns the real state along with
    // the WrongState failure; when ReadOutputs fails, its own failure stands.
    if (confirmed && *confirmed != mask) {
        failure = {ScpiStatus::WrongState, "outputs read back " + MaskText(*confirmed) + " after switching to " + MaskText(mask)};
        FExchange.AddInstrumentError(failure);
    }
    return confirmed;
}

// The known mask is not used: every output is asked each poll.
std::optional<uint8_t> TScpiLink::PollRelays(std::optional<uint8_t>, TLinkFailure& failure) { return ReadOutputs(failure); }

TLinkFailure TScpiLink::Connect(std::string& identity)
{
    TLinkFailure failure = FExchange.Open();
    if (failure.Code != 0)
        return failure;
    const std::optional<std::string> idn = FExchange.Query("*IDN?", failure);
    if (!idn)
        return failure;
    identity = *idn;
    // Clearing the queue means a later SYST:ERR? reports only what this connection's commands
    // caused.
    if (!FExchange.Send("*CLS", failure))
        return failure;
    // Every "{channels}" in each setup pattern becomes the configured channel list.
    if (FAdc && FAdc->Scan) {
        for (const std::string& command : FDevice.Commands.Setup)
            if (!FExchange.Send(FillCommand(command, "channels", FAdc->ChannelList), failure))
                return failure;
        // One SYST:ERR? after all setup lines: a refused line anywhere in the setup shows here.
        if (!FExchange.CheckErrorQueue(failure)) {
            failure.Reason = "scan setup refused: " + failure.Reason;
            failure.Code = ScpiStatus::Unreachable; // no use scanning with a setup the meter did not take
            return failure;
        }
    }
    return {};
}

void TScpiLink::Disconnect() { FExchange.Close(); }

bool TScpiLink::SwitchOutputs(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    const std::vector<int32_t>& outputs = FRelays->Outputs;
    // Bits for relays past the configured outputs must be set; with 3 outputs, mask 0xF7 clears
    // bit 3 and fails as "relay 4 has no output".
    for (size_t k = outputs.size(); k < 8; ++k)
        if ((mask & (1u << k)) == 0) {
            failure = {ScpiStatus::WrongState, "relay " + std::to_string(k + 1) + " has no output in the 'relays' list"};
            return false;
        }
    // Off first: a moment with fewer outputs on is the safe side.
    for (const bool off : {true, false})
        for (size_t k = 0; k < outputs.size(); ++k) {
            // open == off picks the pass: set bits are sent Off in the first pass, clear ones On
            // in the second.
            const bool open = (mask & (1u << k)) != 0;
            // With a known mask only differing bits are sent: known 0xFE, mask 0xFF sends Off to
            // outputs[0] alone; without one every output is sent.
            const bool changes = !known || ((*known ^ mask) & (1u << k)) != 0;
            if (changes && open == off
                && !FExchange.Send(FillCommand(open ? FDevice.Commands.Off : FDevice.Commands.On, "output", std::to_string(outputs[k])),
                         failure))
                return false;
        }
    // True only when the queue is empty after all the switching.
    return FExchange.CheckErrorQueue(failure);
}

std::optional<uint8_t> TScpiLink::ReadOutputs(TLinkFailure& failure)
{
    // Starting from all ones keeps relays with no output open, as SwitchOutputs requires; with 2
    // outputs and outputs[1] on, the mask is 0xFD.
    uint8_t mask = 0xFF;
    const std::vector<int32_t>& outputs = FRelays->Outputs;
    for (size_t k = 0; k < outputs.size(); ++k) {
        // Outputs are asked in order; the first failure returns no mask at all.
        const std::optional<std::string> reply = FExchange.Query(FillCommand(FDevice.Commands.State, "output", std::to_string(outputs[k])), failure);
        if (!reply)
            return std::nullopt;
        const std::optional<bool> on = ParseOnOff(*reply);
        if (!on) {
            failure = {ScpiStatus::BadReply, "output " + std::to_string(outputs[k]) + "'s state read as '" + *reply + "'"};
            FExchange.AddInstrumentError(failure);
            return std::nullopt;
        }
        if (*on)
            mask = static_cast<uint8_t>(mask & ~(1u << k));
    }
    return mask;
}

bool TScpiLink::Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure)
{
    // One value per input position; inputs that are not measured stay 0.0.
    std::vector<double> values(FAdc->Inputs.size(), 0.0);
    // A scanning meter answers one Read query with all inputs, comma separated, and the count must
    // match the inputs.
    if (FAdc->Scan) {
        const std::optional<std::string> reply = FExchange.Query(FDevice.Commands.Read, failure);
        if (!reply)
            return false;
        const std::optional<std::vector<double>> read = ParseReadings(*reply);
        if (!read || read->size() != values.size()) {
            // The reply is cut to 60 characters for the message.
            failure = {ScpiStatus::BadReply, "'" + FDevice.Commands.Read + "' answered '" + reply->substr(0, 60) + "', not "
                                                 + std::to_string(values.size()) + " numbers"};
            FExchange.AddInstrumentError(failure);
            return false;
        }
        values = *read;
    } else {
        // A supply measures each output that feeds a channel.
        std::vector<bool> needed(values.size(), false);
        // Only inputs that at least one channel reads are measured.
        for (const auto& channel : FAdc->Channels)
            if (channel)
                needed[static_cast<size_t>(channel->Input)] = true;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!needed[i])
                continue;
            const std::string command = FillCommand(FDevice.Commands.Measure, "output", std::to_string(FAdc->Inputs[i]));
            const std::optional<std::string> reply = FExchange.Query(command, failure);
            if (!reply)
                return false;
            const std::optional<std::vector<double>> read = ParseReadings(*reply);
            if (!read || read->size() != 1) {
                failure = {ScpiStatus::BadReply, "'" + command + "' answered '" + reply->substr(0, 60) + "', not a number"};
                FExchange.AddInstrumentError(failure);
                return false;
            }
            values[i] = read->front();
        }
    }
    for (size_t c = 0; c < volts.size(); ++c) {
        const std::optional<TScpiChannel>& channel = FAdc->Channels[c];
        // Each channel is its input's value times Scale plus Offset: 2.5 V, Scale 4, Offset -0.1
        // give 9.9; an unset channel reads 0.0.
        volts[c] = channel ? values[static_cast<size_t>(channel->Input)] * channel->Scale + channel->Offset : 0.0;
    }
    return true;
}

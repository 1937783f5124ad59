/*
 * Builds one link per rig device, records which link holds the relays role and which the A/D role,
 * then answers the board calls by checking the index and pointers and handing over to that link.
 * FRelayLink and FAdcLink point into links owned by FLinks, so they live as long as the library.
 * Only QueryDeviceInfo waits on a device, through AwaitContact.
 */
#include "board/RigLibrary.h"

#include "board/HidRelayLink.h"
#include "board/ModbusLink.h"
#include "board/ScpiLink.h"

TRigLibrary::TRigLibrary(const TRigDescription& rig, TRigReport report, std::shared_ptr<THidApi> hid)
{
    // The raw pointer is taken before ownership moves into FLinks. If two devices claim the same
    // role, the later one in the rig keeps it.
    const auto add = [this](std::unique_ptr<TRigLink> link, bool relays, bool adc) {
        if (relays)
            FRelayLink = link.get();
        if (adc)
            FAdcLink = link.get();
        FLinks.push_back(std::move(link));
    };
    for (const TRigDevice& device : rig.Devices) {
        // A HID relay board only ever takes the relays role, never the A/D role.
        if (IsHidRelay(device)) {
            // The rig file gives a board the relays' role, or refuses it.
            add(std::make_unique<THidRelayLink>(device, *rig.HidRelays, hid, report), true, false);
            continue;
        }
        if (IsScpi(device)) {
            std::optional<TScpiRelays> relays;
            std::optional<TScpiAdc> adc;
            // A SCPI device serves a role only when the rig's SCPI relays or A/D section names it;
            // otherwise its link gets neither role.
            if (rig.ScpiRelays && rig.ScpiRelays->Device == device.Name)
                relays = rig.ScpiRelays;
            if (rig.ScpiAdc && rig.ScpiAdc->Device == device.Name)
                adc = rig.ScpiAdc;
            // The flags are read before the optionals are moved into the link.
            const bool hasRelays = relays.has_value(), hasAdc = adc.has_value();
            add(std::make_unique<TScpiLink>(device, std::move(relays), std::move(adc), report), hasRelays, hasAdc);
            continue;
        }
        // Any other device is treated as Modbus; its roles come from the rig's Relays and Adc
        // sections, matched by device name.
        std::optional<TModbusRelays> relays;
        std::optional<TModbusAdc> adc;
        if (rig.Relays.Device == device.Name)
            relays = rig.Relays;
        if (rig.Adc.Device == device.Name)
            adc = rig.Adc;
        const bool hasRelays = relays.has_value(), hasAdc = adc.has_value();
        add(std::make_unique<TModbusLink>(device, std::move(relays), std::move(adc), report), hasRelays, hasAdc);
    }
}

TRigLibrary::~TRigLibrary() = default;

TRigLink* TRigLibrary::LinkOf(int32_t device) const
{
    // Any index other than 0 or 1, or a role no device took, gives null, which the callers turn
    // into NoDevice.
    return device == RelayIndex ? FRelayLink : device == AdcIndex ? FAdcLink : nullptr;
}

// Detection closes every index before it looks: nothing to close here, the links stay.
uint32_t TRigLibrary::Fendra_CloseDevice(int32_t) { return 0; }

uint32_t TRigLibrary::GetDevices()
{
    // Bit 0 stands for the relays and bit 1 for the A/D: both roles filled gives 3, only the A/D
    // gives 2.
    return (FRelayLink ? 1u << RelayIndex : 0u) | (FAdcLink ? 1u << AdcIndex : 0u);
}

uint32_t TRigLibrary::QueryDeviceInfo(int32_t device, uint32_t* productId, void*, void*, void*, void*)
{
    TRigLink* link = LinkOf(device);
    if (link == nullptr)
        return RigStatus::NoDevice;
    if (productId == nullptr)
        return RigStatus::BadArgument;
    // The product id is written only after a fresh contact succeeds; on failure *productId is left
    // untouched.
    if (const uint32_t code = link->AwaitContact(); code != 0)
        return code;
    *productId = device == RelayIndex ? RelayProductId : AdcProductId;
    return 0;
}

uint32_t TRigLibrary::DIO_ReadAll(int32_t device, uint32_t* state)
{
    if (device != RelayIndex || FRelayLink == nullptr)
        return RigStatus::NoDevice;
    if (state == nullptr)
        return RigStatus::BadArgument;
    // On failure *state is left as it was; on success only eight bits ever reach it.
    uint8_t mask = 0xFF;
    if (const uint32_t code = FRelayLink->ReadRelays(mask); code != 0)
        return code;
    *state = mask;
    return 0;
}

uint32_t TRigLibrary::DIO_WriteAll(int32_t device, uint16_t* word)
{
    if (device != RelayIndex || FRelayLink == nullptr)
        return RigStatus::NoDevice;
    if (word == nullptr)
        return RigStatus::BadArgument;
    // Only the low byte of the word reaches the relays: 0x1234 hands over 0x34.
    return FRelayLink->WriteRelays(static_cast<uint8_t>(*word & 0xFFu));
}

uint32_t TRigLibrary::ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    if (device != AdcIndex || FAdcLink == nullptr)
        return RigStatus::NoDevice;
    // Only the length is checked, and it must be exactly AdcConfigLength; the block's contents are
    // never read.
    if (block == nullptr || length == nullptr || *length != AdcConfigLength)
        return RigStatus::BadArgument;
    // The devices keep their own configuration; a start needs only a device that answers.
    return FAdcLink->Health();
}

uint32_t TRigLibrary::ADC_GetScanV(int32_t device, double* volts)
{
    if (device != AdcIndex || FAdcLink == nullptr)
        return RigStatus::NoDevice;
    if (volts == nullptr)
        return RigStatus::BadArgument;
    return FAdcLink->TakeScan(volts);
}

bool TRigLibrary::IsPending(uint32_t status) const { return status == RigStatus::Pending; }

std::string TRigLibrary::StatusText(int32_t device, uint32_t status) const
{
    TRigLink* link = LinkOf(device);
    return link != nullptr ? link->StatusText(device == RelayIndex, status) : std::string();
}

// Shown after every detection: each role whose device does not answer, with the reason.
std::string TRigLibrary::LoadError() const
{
    std::string text;
    for (const int32_t device : {RelayIndex, AdcIndex}) {
        TRigLink* link = LinkOf(device);
        // A role with no link adds nothing. When both roles fail, their lines are joined by a
        // newline, relays first.
        const uint32_t code = link != nullptr ? link->Health() : 0;
        if (code != 0)
            text += (text.empty() ? "" : "\n") + link->StatusText(device == RelayIndex, code);
    }
    return text;
}

std::string TRigLibrary::Identity(int32_t device) const
{
    TRigLink* link = LinkOf(device);
    return link != nullptr ? link->Identity() : std::string();
}

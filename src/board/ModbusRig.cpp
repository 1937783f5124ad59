/*
 * Presents the rig's Modbus devices through the board-library calls. The constructor builds one
 * TModbusLink per declared device and points the relay role and the A/D role at the link whose
 * device the description names for each. One link can carry both roles. Each board call picks its
 * link by device index (RelayIndex or AdcIndex) and checks its pointer arguments. It then hands
 * the work to the link and returns the link's status, where 0 is success. The links live in FLinks
 * as long as the rig does, so the raw role pointers stay valid.
 */
#include "board/ModbusRig.h"

TModbusRig::TModbusRig(const TRigDescription& rig, TModbusLink::TReport report)
{
    // A device named by neither role still gets a link. Device names are unique and each role
    // names one device, so at most one link takes each role.
    for (const TRigDevice& device : rig.Devices) {
        std::optional<TModbusRelays> relays;
        std::optional<TModbusAdc> adc;
        if (rig.Relays.Device == device.Name)
            relays = rig.Relays;
        if (rig.Adc.Device == device.Name)
            adc = rig.Adc;
        // The flags are read before the optionals are moved into the link, so the role choice
        // never depends on what a move leaves behind.
        const bool hasRelays = relays.has_value(), hasAdc = adc.has_value();
        FLinks.push_back(std::make_unique<TModbusLink>(device, std::move(relays), std::move(adc), report));
        if (hasRelays)
            FRelayLink = FLinks.back().get();
        if (hasAdc)
            FAdcLink = FLinks.back().get();
    }
}

TModbusRig::~TModbusRig() = default;

TModbusLink* TModbusRig::LinkOf(int32_t device) const
{
    // Any other index, or a role that no device took, gives nullptr, which callers turn into
    // NoDevice.
    return device == RelayIndex ? FRelayLink : device == AdcIndex ? FAdcLink : nullptr;
}

// Detection closes every index before it looks: nothing to close here, the links stay.
uint32_t TModbusRig::Fendra_CloseDevice(int32_t) { return 0; }

uint32_t TModbusRig::GetDevices()
{
    // One bit per role that has a link, at bit RelayIndex or bit AdcIndex.
    return (FRelayLink ? 1u << RelayIndex : 0u) | (FAdcLink ? 1u << AdcIndex : 0u);
}

uint32_t TModbusRig::QueryDeviceInfo(int32_t device, uint32_t* productId, void*, void*, void*, void*)
{
    TModbusLink* link = LinkOf(device);
    if (link == nullptr)
        return ModbusStatus::NoDevice;
    if (productId == nullptr)
        return ModbusStatus::BadArgument;
    // A nonzero status from the link is passed on unchanged, and *productId is left untouched.
    if (const uint32_t code = link->AwaitContact(); code != 0)
        return code;
    *productId = device == RelayIndex ? RelayProductId : AdcProductId;
    return 0;
}

uint32_t TModbusRig::DIO_ReadAll(int32_t device, uint32_t* state)
{
    if (device != RelayIndex || FRelayLink == nullptr)
        return ModbusStatus::NoDevice;
    if (state == nullptr)
        return ModbusStatus::BadArgument;
    uint8_t mask = 0xFF;
    // *state is written only when ReadRelays reports 0.
    if (const uint32_t code = FRelayLink->ReadRelays(mask); code != 0)
        return code;
    *state = mask;
    return 0;
}

uint32_t TModbusRig::DIO_WriteAll(int32_t device, uint16_t* word)
{
    if (device != RelayIndex || FRelayLink == nullptr)
        return ModbusStatus::NoDevice;
    if (word == nullptr)
        return ModbusStatus::BadArgument;
    // Only the low 8 bits of the word reach the relays; any higher bits are dropped.
    return FRelayLink->WriteRelays(static_cast<uint8_t>(*word & 0xFFu));
}

uint32_t TModbusRig::ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    if (device != AdcIndex || FAdcLink == nullptr)
        return ModbusStatus::NoDevice;
    // The length must be exactly AdcConfigLength, but the block's bytes are never read.
    if (block == nullptr || length == nullptr || *length != AdcConfigLength)
        return ModbusStatus::BadArgument;
    // Modbus modules keep their own configuration; a start needs only a device that answers.
    return FAdcLink->Health();
}

uint32_t TModbusRig::ADC_GetScanV(int32_t device, double* volts)
{
    if (device != AdcIndex || FAdcLink == nullptr)
        return ModbusStatus::NoDevice;
    if (volts == nullptr)
        return ModbusStatus::BadArgument;
    return FAdcLink->TakeScan(volts);
}

// Lets callers tell a result still on its way apart from a failure.
bool TModbusRig::IsPending(uint32_t status) const { return status == ModbusStatus::Pending; }

std::string TModbusRig::StatusText(int32_t device, uint32_t status) const
{
    TModbusLink* link = LinkOf(device);
    // An unknown index gives empty text.
    return link != nullptr ? link->StatusText(device == RelayIndex, status) : std::string();
}

// Shown after every detection: each role whose device does not answer, with the reason.
std::string TModbusRig::LoadError() const
{
    // A role without a link counts as healthy (code 0). The reasons of failing roles are joined by
    // newlines, so empty text means every present role answers.
    std::string text;
    for (const int32_t device : {RelayIndex, AdcIndex}) {
        TModbusLink* link = LinkOf(device);
        const uint32_t code = link != nullptr ? link->Health() : 0;
        if (code != 0)
            text += (text.empty() ? "" : "\n") + link->StatusText(device == RelayIndex, code);
    }
    return text;
}

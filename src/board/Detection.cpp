/*
 * Picks the relay and A/D boards out of the driver library's devices and words the result for the
 * operator. DetectBoards walks the presence mask from GetDevices and classifies each answering
 * index with IsAdcProduct and IsRelayProduct. It reads a relay board's state once, or twice after
 * a failure, and gathers every failure into one string through AddFailure. DetectCaption turns the
 * chosen indexes and identities into label text.
 */
#include "board/Detection.h"

namespace {

void AddFailure(std::string& failures, uint32_t code, const std::string& what)
{
    // Entries are separated by one space, with none before the first: two failures give "Error 7
    // querying device 5; skipped. Error 3 reading relays at 6, twice; not taken."
    failures += (failures.empty() ? "" : " ") + std::string("Error ") + std::to_string(code) + " " + what;
}

} // namespace

bool IsAdcProduct(uint32_t id)
{
    const uint32_t family = id & 0xFEFFu;
    // For example 0x8142 masks to 0x8042 and counts as an A/D board, while 0x8045 does not.
    return family >= 0x8040u && family <= 0x8044u;
}

bool IsRelayProduct(uint32_t id) { return id == 0x8014u || id == 0x8010u; }

TDetection DetectBoards(TFendraLibrary& lib, uint32_t relayState)
{
    TDetection found;
    found.RelayState = relayState;

    for (int32_t j = 0; j < FendraDeviceCount; ++j)
        lib.Fendra_CloseDevice(j);

    const uint32_t mask = lib.GetDevices();
    for (int32_t j = 0; j < FendraDeviceCount; ++j) {
        if ((mask & (uint32_t{1} << j)) == 0)
            continue;
        uint32_t id = 0;
        if (const uint32_t code = lib.QueryDeviceInfo(j, &id, nullptr, nullptr, nullptr, nullptr); code != 0) {
            AddFailure(found.Failures, code, "querying device " + std::to_string(j) + "; skipped.");
            continue;
        }
        if (IsAdcProduct(id)) {
            found.AdcDevice = j;
        } else if (IsRelayProduct(id)) {
            // Read into a scratch word: a board that cannot be read must not wipe the state
            // already read from a lower relay board that stays the chosen one.
            uint32_t state = 0;
            const std::string at = "reading relays at " + std::to_string(j);
            uint32_t code = lib.DIO_ReadAll(j, &state);
            if (code != 0) {
                const uint32_t first = code;
                code = lib.DIO_ReadAll(j, &state);
                // A retry that succeeds reports the first code, and one that fails reports the
                // second.
                AddFailure(found.Failures, code == 0 ? first : code, at + (code == 0 ? "; read again." : ", twice; not taken."));
            }
            if (code == 0) {
                found.RelayState = state & 0xFFu;
                found.RelayDevice = j;
            } else if (found.RelayDevice == -1) {
                // While no relay board has been taken yet, a board read twice in vain sets the
                // state to 0xFF and RelayDevice stays -1; a later board that reads well replaces
                // both.
                found.RelayState = 0xFF;
            }
        }
    }
    return found;
}

std::string DetectCaption(int32_t relayDevice, int32_t adcDevice, const std::string& relayIdentity, const std::string& adcIdentity)
{
    const auto named = [](const std::string& identity) {
        return identity.empty() ? std::string() : " (" + identity.substr(0, 60) + ")";
    };
    std::string caption = "Detected:";
    caption += relayDevice == -1 ? std::string("\r\nNO Relays") : "\r\nRelays @ " + std::to_string(relayDevice) + named(relayIdentity);
    caption += adcDevice == -1 ? std::string("\r\nNO A/D") : "\r\nA/D @ " + std::to_string(adcDevice) + named(adcIdentity);
    return caption;
}

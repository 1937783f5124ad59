/*
 * Maps the schedule and window geometry to named values in a TRegistryStore. Each load or save
 * opens the key and holds a TKeyGuard, and a save keeps its writes only when CloseKey runs after
 * all of them succeeded. Loads read a value only when it exists, so missing values keep whatever
 * the target already held. An exception from the store stops a full load but only skips one trend
 * value. Volts are stored as 8-byte binary doubles, the rest as the store's integers and strings.
 */
#include "app/SettingsStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Closes the key without writing when a load or save is cut short.
class TKeyGuard {
public:
    explicit TKeyGuard(TRegistryStore& store) : FStore(store) {}
    ~TKeyGuard() { FStore.DiscardKey(); }
    TKeyGuard(const TKeyGuard&) = delete;
    TKeyGuard& operator=(const TKeyGuard&) = delete;

private:
    TRegistryStore& FStore;
};

void ReadIntegerIfExists(const TRegistryStore& store, const std::string& name, int32_t& target)
{
    if (store.ValueExists(name))
        target = store.ReadInteger(name);
}

void ReadIntegerIfExists(const TRegistryStore& store, const std::string& name,
                         std::optional<int32_t>& target)
{
    if (store.ValueExists(name))
        target = store.ReadInteger(name);
}

// A volt value: exactly 8 bytes, a little-endian IEEE 754 double.
void ReadVoltIfExists(const TRegistryStore& store, const std::string& name, double& target)
{
    if (!store.ValueExists(name))
        return;
    const std::vector<uint8_t> bytes = store.ReadBinaryData(name);
    if (bytes.size() != 8)
        throw ERegistryException("the value " + name + " is not 8 bytes long");
    // Byte 0 is the lowest. The loop starts at byte 7 and shifts left, so bytes {0x01, 0, 0, 0, 0,
    // 0, 0, 0} give bits 1, whatever the host's byte order.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[static_cast<size_t>(i)];
    const double volts = std::bit_cast<double>(bits);
    // NaN would pass every later range check and every volt comparison of a run.
    if (std::isfinite(volts))
        target = volts;
}

void WriteVolt(TRegistryStore& store, const std::string& name, double volts)
{
    // Mirrors ReadVoltIfExists: byte i holds bits 8i to 8i+7, lowest byte first.
    const auto bits = std::bit_cast<uint64_t>(volts);
    std::vector<uint8_t> bytes(8);
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i) & 0xFF);
    store.WriteBinaryData(name, bytes);
}

// The save writes relay records for at most PSLimit relays, and for none when the count is
// negative.
int32_t RelaysInUse(const TSchedule& s) { return std::clamp(s.PSCount, int32_t{0}, PSLimit); }

} // namespace

void LoadSettings(TRegistryStore& store, TSchedule& s, TWindowPlacement& placement,
                  const std::function<void()>& psCountLoaded)
{
    try {
        // No key, or one that cannot be opened, leaves every setting as it was.
        if (!store.OpenKey(false))
            return;
    } catch (const ERegistryException&) {
        return;
    }
    TKeyGuard guard(store);
    try {
        ReadIntegerIfExists(store, "RepeatCycleSecs", s.RepeatCycleSecs);
        ReadIntegerIfExists(store, "CountdownTotalSecs", s.CountdownTotalSecs);
        // ViewCycles takes precedence. Without it, a nonzero bViewRepeat gives 2 cycles and zero
        // gives 1.
        if (store.ValueExists("ViewCycles"))
            s.ViewCycles = store.ReadInteger("ViewCycles");
        else if (store.ValueExists("bViewRepeat"))
            s.ViewCycles = store.ReadInteger("bViewRepeat") != 0 ? 2 : 1;
        // At least one cycle, even when the stored value is 0 or negative.
        s.ViewCycles = std::max(s.ViewCycles, int32_t{1});
        ReadIntegerIfExists(store, "LogDivisor", s.LogDivisor);
        if (store.ValueExists("CustomerStr"))
            s.CustomerStr = store.ReadString("CustomerStr");
        if (store.ValueExists("RefNumStr"))
            s.RefNumStr = store.ReadString("RefNumStr");
        ReadIntegerIfExists(store, "PSCount", s.PSCount);
        // The upper bound is PSMax, itself kept within 1 to PSLimit. With PSMax 4 and PSLimit at
        // least 4, a stored 9 becomes 4 and a stored 0 becomes 1.
        s.PSCount = std::clamp(s.PSCount, int32_t{1}, std::clamp(s.PSMax, int32_t{1}, PSLimit));
        if (psCountLoaded)
            psCountLoaded();
        // Records are read only for the relays in use, under the names already in each TPData, so
        // those names must be set before the load.
        for (int32_t k = 0; k < s.PSCount; ++k) {
            TPData& p = s.PS[static_cast<size_t>(k)];
            ReadIntegerIfExists(store, p.Name + ".On", p.On);
            ReadIntegerIfExists(store, p.Name + ".Off", p.Off);
            ReadVoltIfExists(store, p.Name + ".TarV", p.TarV);
            ReadVoltIfExists(store, p.Name + ".TolV", p.TolV);
        }
        // The window values are optional, so an unread one stays unset rather than becoming 0.
        ReadIntegerIfExists(store, "Loc.dX", placement.ClientWidth);
        ReadIntegerIfExists(store, "Loc.dY", placement.ClientHeight);
        ReadIntegerIfExists(store, "Loc.X", placement.Left);
        ReadIntegerIfExists(store, "Loc.Y", placement.Top);
    } catch (const ERegistryException&) {
        // The load ends here; what was read stays.
    }
}

namespace {

// Opens the key for writing, lets write fill it and replaces the file; false on any
// failure, which leaves the old file as it was, with the reason in error when asked.
template <typename TWrite>
bool WriteKey(TRegistryStore& store, TWrite write, std::string* error = nullptr)
{
    try {
        store.OpenKey(true);
    } catch (const ERegistryException& e) {
        if (error)
            *error = e.what();
        return false;
    }
    TKeyGuard guard(store);
    try {
        // CloseKey runs only after write returned without throwing. If write throws, the guard
        // ends the key without storing anything.
        write();
        store.CloseKey();
        return true;
    } catch (const ERegistryException& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

} // namespace

bool SaveSettings(TRegistryStore& store, const TSchedule& s, const TWindowGeometry& g, std::string* error)
{
    return WriteKey(
        store,
        [&] {
        // Only ViewCycles is written; bViewRepeat is never written, so a later load of this file
        // takes ViewCycles.
        store.WriteInteger("ViewCycles", s.ViewCycles);
        store.WriteInteger("RepeatCycleSecs", s.RepeatCycleSecs);
        store.WriteInteger("CountdownTotalSecs", s.CountdownTotalSecs);
        store.WriteInteger("LogDivisor", s.LogDivisor);
        store.WriteString("CustomerStr", s.CustomerStr);
        store.WriteString("RefNumStr", s.RefNumStr);
        store.WriteInteger("PSCount", s.PSCount);
        for (int32_t k = 0; k < RelaysInUse(s); ++k) {
            const TPData& p = s.PS[static_cast<size_t>(k)];
            store.WriteInteger(p.Name + ".On", p.On);
            store.WriteInteger(p.Name + ".Off", p.Off);
            WriteVolt(store, p.Name + ".TarV", p.TarV);
            WriteVolt(store, p.Name + ".TolV", p.TolV);
        }
        store.WriteInteger("Loc.dX", g.ClientWidth);
        store.WriteInteger("Loc.dY", g.ClientHeight);
        store.WriteInteger("Loc.X", g.Left);
        store.WriteInteger("Loc.Y", g.Top);
        },
        error);
}

TWindowPlacement LoadTrendPlacement(TRegistryStore& store)
{
    TWindowPlacement placement;
    try {
        if (!store.OpenKey(false))
            return placement;
    } catch (const ERegistryException&) {
        return placement;
    }
    TKeyGuard guard(store);
    for (auto [name, target] : {std::pair{"Trend.dX", &placement.ClientWidth}, std::pair{"Trend.dY", &placement.ClientHeight},
                                std::pair{"Trend.X", &placement.Left}, std::pair{"Trend.Y", &placement.Top}}) {
        // Each value is read in its own try, so one damaged value does not stop the others from
        // loading.
        try {
            ReadIntegerIfExists(store, name, *target);
        } catch (const ERegistryException&) {
            // This value stays unset; the window takes its default.
        }
    }
    return placement;
}

bool WriteTrendPlacement(TRegistryStore& store, const TWindowGeometry& g)
{
    return WriteKey(store, [&] {
        store.WriteInteger("Trend.dX", g.ClientWidth);
        store.WriteInteger("Trend.dY", g.ClientHeight);
        store.WriteInteger("Trend.X", g.Left);
        store.WriteInteger("Trend.Y", g.Top);
    });
}

bool WriteViewCycles(TRegistryStore& store, int32_t viewCycles)
{
    // No error text is requested here; only the bool reports failure.
    return WriteKey(store, [&] { store.WriteInteger("ViewCycles", viewCycles); });
}

#pragma once

#include "platform/RegistryStore.h"
#include "schedule/Schedule.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The settings as registry values: loaded once at start-up, saved as a whole.

// The stored window size and position; each is set only when the value was read.
struct TWindowPlacement {
    std::optional<int32_t> ClientWidth, ClientHeight, Left, Top;
};

// The window's size and position as saved.
struct TWindowGeometry {
    int32_t ClientWidth, ClientHeight, Left, Top;
};

// Loads the stored settings over the defaults in `s`, in their fixed order. After PSCount
// (clamped to 1 to PSMax) psCountLoaded runs, before the relays' records are read. A
// value of the wrong type or size, or a damaged file, ends the load silently there; the
// values read before it stay. A volt value that is not finite is passed over.
void LoadSettings(TRegistryStore& store, TSchedule& s, TWindowPlacement& placement,
                  const std::function<void()>& psCountLoaded);

// Writes all settings, the relays in use and the window geometry; true only when the
// file was replaced completely. On failure error, when given, gets the reason in words.
bool SaveSettings(TRegistryStore& store, const TSchedule& s, const TWindowGeometry& g, std::string* error = nullptr);

// The trend window's size and position, under their own values ("Trend.dX", "Trend.dY",
// "Trend.X", "Trend.Y"); the main window's are left alone. A damaged value reads as unset.
TWindowPlacement LoadTrendPlacement(TRegistryStore& store);
bool WriteTrendPlacement(TRegistryStore& store, const TWindowGeometry& g);

// Writes ViewCycles alone; true when it was stored.
bool WriteViewCycles(TRegistryStore& store, int32_t viewCycles);

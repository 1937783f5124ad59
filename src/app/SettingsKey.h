#pragma once

// The registry key that holds the settings, as it stands in the settings file.
inline constexpr const char* SettingsKeyName = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";

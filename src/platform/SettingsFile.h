#pragma once

#include <filesystem>

// Where the settings live unless the program is told otherwise: the user's configuration
// folder ($XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config), then
// Ostrel/Kadmor_6/1.0.reg.
std::filesystem::path DefaultSettingsFile();

/*
 * Builds the default settings path from the environment: XDG_CONFIG_HOME when it is absolute, else
 * HOME/.config, with the password database standing in for an unset or empty HOME.
 */
#include "platform/SettingsFile.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The home folder from the password database, for a process started without $HOME.
fs::path HomeFromPasswd()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r copies the entry's strings into this buffer; if they do not fit, the call fails
    // and an empty path comes back.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

fs::path ConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    const fs::path homeFolder = home != nullptr && *home != '\0' ? fs::path(home) : HomeFromPasswd();
    return homeFolder / ".config";
}

} // namespace

fs::path DefaultSettingsFile()
{
    return ConfigFolder() / "Ostrel" / "Kadmor_6" / "1.0.reg";
}

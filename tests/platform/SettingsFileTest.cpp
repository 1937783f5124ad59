// Where the settings file lives by default: the XDG configuration folder, taken only when
// it is an absolute path, else the home folder's .config.

#include "platform/SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class TEnvironmentValue {
public:
    TEnvironmentValue(const char* name, const char* value) : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TEnvironmentValue()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    TEnvironmentValue(const TEnvironmentValue&) = delete;
    TEnvironmentValue& operator=(const TEnvironmentValue&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

TEST(DefaultSettingsFile, FollowsTheXdgConfigurationFolder)
{
    struct TCase {
        const char* Xdg;
        const char* Expected;
    };
    const TCase cases[] = {
        {"/xdg/config", "/xdg/config/Ostrel/Kadmor_6/1.0.reg"},
        {"relative/config", "/home/op/.config/Ostrel/Kadmor_6/1.0.reg"},
        {"", "/home/op/.config/Ostrel/Kadmor_6/1.0.reg"},
        {nullptr, "/home/op/.config/Ostrel/Kadmor_6/1.0.reg"},
    };
    const TEnvironmentValue home("HOME", "/home/op");
    for (const TCase& c : cases) {
        const TEnvironmentValue xdg("XDG_CONFIG_HOME", c.Xdg);
        EXPECT_EQ(DefaultSettingsFile(), std::filesystem::path(c.Expected)) << (c.Xdg ? c.Xdg : "(unset)");
    }
}

TEST(DefaultSettingsFile, WithoutHomeUsesTheUsersHomeFolder)
{
    const TEnvironmentValue xdg("XDG_CONFIG_HOME", nullptr);
    const TEnvironmentValue home("HOME", nullptr);
    const std::filesystem::path file = DefaultSettingsFile();
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_EQ(file.filename(), "1.0.reg");
}

} // namespace

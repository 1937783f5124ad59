// The settings guide (docs/settings.md) shows a settings file and a script that writes it:
// the file must load as the guide says, every value of it must be one the program writes
// back the same, and the script must print that very file.
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string Key = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The body of the first block fenced with ```<language>.
std::string FencedBlock(const std::string& markdown, const std::string& language)
{
    const std::string open = "\n```" + language + "\n";
    const auto start = markdown.find(open);
    if (start == std::string::npos)
        return {};
    const auto body = start + open.size();
    const auto end = markdown.find("\n```\n", body);
    return end == std::string::npos ? std::string() : markdown.substr(body, end - body + 1);
}

std::set<std::string> ValueLines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '"')
            lines.insert(line);
    return lines;
}

class SettingsDoc : public testing::Test {
protected:
    std::string Guide = ReadFile(KADMOR6_SOURCE_DIR "/docs/settings.md");
    std::string Example = FencedBlock(Guide, "reg");
    QTemporaryDir Dir;
    std::string Path(const char* name) const { return Dir.filePath(name).toStdString(); }
};

} // namespace

TEST_F(SettingsDoc, TheQuickTryLoadsAsDescribedAndIsWrittenBackTheSame)
{
    ASSERT_FALSE(Example.empty()) << "no ```reg block in docs/settings.md";
    std::ofstream(Path("quick.reg"), std::ios::binary) << Example;

    TSchedule s;
    TWindowPlacement placement;
    TRegistryStore store(Path("quick.reg"), Key);
    LoadSettings(store, s, placement, [] {});

    EXPECT_EQ(s.RepeatCycleSecs, 20);
    EXPECT_EQ(s.CountdownTotalSecs, 60);
    EXPECT_EQ(s.LogDivisor, 1);
    EXPECT_EQ(s.CustomerStr, "ACME");
    EXPECT_EQ(s.RefNumStr, "Q-1234");
    ASSERT_EQ(s.PSCount, 3);
    const int32_t on[] = {0, 2, 4}, off[] = {12, 10, 8};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.PS[k].On, on[k]) << s.PS[k].Name;
        EXPECT_EQ(s.PS[k].Off, off[k]) << s.PS[k].Name;
        EXPECT_DOUBLE_EQ(s.PS[k].TarV, 5.0) << s.PS[k].Name;
        EXPECT_DOUBLE_EQ(s.PS[k].TolV, 0.1) << s.PS[k].Name;
    }
    s.ViewSpanSecs = ViewSpanTarget(s);
    EXPECT_EQ(ValidateSchedule(s), ScheduleReady);

    // A value the load passed over, or stopped at, would be written back otherwise.
    ASSERT_TRUE(SaveSettings(store, s, {785, 513, 0, 0}));
    const auto saved = ValueLines(ReadFile(Path("quick.reg")));
    for (const std::string& line : ValueLines(Example))
        EXPECT_TRUE(saved.count(line)) << "written back differently: " << line;
}

TEST_F(SettingsDoc, TheScriptPrintsTheQuickTry)
{
    const std::string script = FencedBlock(Guide, "python");
    ASSERT_FALSE(script.empty()) << "no ```python block in docs/settings.md";
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::ofstream(Path("make-settings.py")) << script;
    const std::string command = "python3 '" + Path("make-settings.py") + "' > '" + Path("out.reg") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(Path("out.reg")), Example);
}

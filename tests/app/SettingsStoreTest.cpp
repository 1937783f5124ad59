// The settings as registry values: the load reads them in their fixed order over the
// defaults and ends silently at the first value it cannot take; the save writes all of
// them, the relays in use only, and reports whether the file was replaced.

#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Section name written into every test file and passed to every store, so loads and saves find the
// values under it.
const std::string Key = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";

// Every saved field of a schedule, one per line, so a difference names its field.
std::string Describe(const TSchedule& s)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two doubles apart, so a TarV off only by 1e-12 still
    // shows as a difference.
    out.precision(17);
    out << "RepeatCycleSecs " << s.RepeatCycleSecs << "\nCountdownTotalSecs " << s.CountdownTotalSecs
        << "\nViewCycles " << s.ViewCycles << "\nLogDivisor " << s.LogDivisor << "\nCustomerStr " << s.CustomerStr
        << "\nRefNumStr " << s.RefNumStr << "\nPSMax " << s.PSMax << "\nPSCount " << s.PSCount << "\n";
    // All of PS is printed, the unused records included, so a load that touched a relay out of use
    // would show up.
    for (const TPData& p : s.PS)
        out << p.Name << " " << p.On << " " << p.Off << " " << p.TarV << " " << p.TolV << "\n";
    return out.str();
}

// Builds one value line as it appears in the key file, for example Dword("PSCount", 7) gives
// "PSCount"=dword:00000007 followed by a newline.
std::string Dword(const std::string& name, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return "\"" + name + "\"=dword:" + text + "\n";
}

// Gives each test its own temporary directory holding the key file, and helpers to write that
// file, list its value names and load it.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer of pattern ends up holding
        // the new directory's name.
        std::string pattern = (fs::temp_directory_path() / "k6setXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        File = Dir / "1.0.reg";
    }
    void TearDown() override { fs::remove_all(Dir); }

    void WriteKey(const std::string& values) const
    {
        // A header line, a blank line, the section line for Key, then the given value lines.
        std::ofstream(File, std::ios::binary) << "Windows Registry Editor Version 5.00\n\n[" << Key << "]\n"
                                              << values << "\n";
    }

    std::vector<std::string> SavedNames() const
    {
        std::vector<std::string> names;
        std::ifstream in(File);
        for (std::string line; std::getline(in, line);) {
            // Value lines begin with a quote; the name runs up to the next quote, and names come
            // back in the order the file holds them.
            if (line.size() > 1 && line[0] == '"')
                names.push_back(line.substr(1, line.find('"', 1) - 1));
        }
        return names;
    }

    // Loads over the defaults with PSMax; counts the calls of the PSCount hook.
    void Load(int32_t psMax = 6)
    {
        Loaded = TSchedule{};
        // The load limits PSCount by PSMax, so both begin at psMax, as the parameterised cases
        // expect.
        Loaded.PSMax = Loaded.PSCount = psMax;
        Placement = {};
        HookCalls = 0;
        TRegistryStore store(File, Key);
        LoadSettings(store, Loaded, Placement, [this] {
            ++HookCalls;
            // A copy is taken at the moment of the call, so a test can see how far the load had
            // got when the hook ran.
            AtHook = Loaded;
        });
    }

    fs::path Dir;
    fs::path File;
    TSchedule Loaded;
    TWindowPlacement Placement;
    int HookCalls = 0;
    TSchedule AtHook; // the schedule as the hook saw it
};

TEST_F(SettingsStoreTest, WithoutTheKeyEverythingKeepsItsDefault)
{
    Load();
    EXPECT_EQ(Describe(Loaded), Describe(TSchedule{}));
    EXPECT_EQ(HookCalls, 0);
    EXPECT_FALSE(Placement.ClientWidth || Placement.ClientHeight || Placement.Left || Placement.Top);
    EXPECT_FALSE(fs::exists(File)) << "a load never creates the key";
}

TEST_F(SettingsStoreTest, SaveAndLoadGiveBackEverySetting)
{
    TSchedule saved;
    saved.PSMax = 8;
    saved.PSCount = 8;
    saved.RepeatCycleSecs = 1234;
    saved.CountdownTotalSecs = INT32_MAX;
    saved.ViewCycles = 7;
    saved.LogDivisor = 100;
    // A quote, a backslash and a two-byte UTF-8 character, all of which the file format has to
    // escape or carry exactly.
    saved.CustomerStr = "Ostrel \"Q\" \\ \xC3\xA4";
    saved.RefNumStr = "R-17";
    for (int32_t k = 0; k < PSLimit; ++k) {
        TPData& p = saved.PS[static_cast<size_t>(k)];
        p.On = k * 10 - 3;
        p.Off = 1000 - k;
        p.TarV = 0.1 * (k + 1) + 1e-12;
        p.TolV = -0.0;
    }
    TRegistryStore store(File, Key);
    ASSERT_TRUE(SaveSettings(store, saved, {800, 600, -20, INT32_MIN}));
    // 43 values: 7 general ones, 4 for each of the 8 relays (32), and 4 for the placement.
    EXPECT_EQ(SavedNames().size(), 43u);

    Load(8);
    EXPECT_EQ(Describe(Loaded), Describe(saved));
    // Minus zero compares equal to plus zero, so only signbit shows that the sign survived.
    EXPECT_EQ(std::signbit(Loaded.PS[0].TolV), true);
    EXPECT_EQ(HookCalls, 1);
    // The hook runs once PSCount is in and before any relay record is read.
    EXPECT_EQ(AtHook.PSCount, 8);
    EXPECT_EQ(AtHook.RefNumStr, "R-17");
    // PS[0].On was saved as -3 (0 * 10 - 3), yet the hook still sees the default 0, because relay
    // records are read after it runs.
    EXPECT_EQ(AtHook.PS[0].On, 0);
    EXPECT_EQ(Placement.ClientWidth, 800);
    EXPECT_EQ(Placement.ClientHeight, 600);
    EXPECT_EQ(Placement.Left, -20);
    EXPECT_EQ(Placement.Top, INT32_MIN);
}

// With the default 6 relays a save writes 7 + 6 * 4 + 4 = 35 values, ViewCycles first and the
// placement last.
TEST_F(SettingsStoreTest, ASaveWritesItsValuesInOrder)
{
    TRegistryStore store(File, Key);
    ASSERT_TRUE(SaveSettings(store, TSchedule{}, {785, 513, 10, 20}));
    std::vector<std::string> expected = {"ViewCycles", "RepeatCycleSecs", "CountdownTotalSecs", "LogDivisor",
                                         "CustomerStr", "RefNumStr", "PSCount"};
    for (int k = 1; k <= 6; ++k) {
        for (const char* field : {".On", ".Off", ".TarV", ".TolV"})
            expected.push_back("PS" + std::to_string(k) + field);
    }
    for (const char* loc : {"Loc.dX", "Loc.dY", "Loc.X", "Loc.Y"})
        expected.push_back(loc);
    EXPECT_EQ(SavedNames(), expected);
    EXPECT_EQ(expected.size(), 35u);

    // Fewer relays: the records of the others stay in the key, unchanged.
    TSchedule fewer;
    fewer.PSCount = 2;
    // PS6 is not in use once PSCount is 2, so this 99 is never written and PS6.On keeps the 5
    // saved before.
    fewer.PS[5].On = 99;
    ASSERT_TRUE(SaveSettings(store, fewer, {785, 513, 10, 20}));
    EXPECT_EQ(SavedNames(), expected);
    ASSERT_TRUE(store.OpenKey(false));
    EXPECT_EQ(store.ReadInteger("PSCount"), 2);
    EXPECT_EQ(store.ReadInteger("PS6.On"), 5);
    store.CloseKey();
}

struct TLoadCase {
    const char* Label;
    std::string Values;
    int32_t PsMax;
    // Applied to a fresh schedule whose PSMax and PSCount are already PsMax, it makes the schedule
    // the load should give.
    void (*Expect)(TSchedule&); // the defaults changed as the load should change them
    // Whether the load gets as far as PSCount, the point where it calls the hook.
    bool HookRuns;
};

// Each constant is an 8-byte binary value; the name says what double it holds.
const std::string Volts8 = "hex:00,00,00,00,00,00,24,40"; // 10.0
const std::string NaN = "hex:00,00,00,00,00,00,f8,7f";
const std::string Infinity = "hex:00,00,00,00,00,00,f0,7f";

class SettingsLoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(SettingsLoadTest, LoadsInOrderAndEndsAtTheFirstBadValue)
{
    const TLoadCase& c = GetParam();
    WriteKey(c.Values);
    Load(c.PsMax);
    TSchedule expected;
    expected.PSMax = expected.PSCount = c.PsMax;
    c.Expect(expected);
    EXPECT_EQ(Describe(Loaded), Describe(expected));
    EXPECT_EQ(HookCalls, c.HookRuns ? 1 : 0);
}

// Worked cases: PSCount 0 or 0x80000000 becomes 1 and 7 becomes PSMax 6; text where a number
// belongs ends the load silently, so RepeatCycleAsText takes nothing and never reaches the hook,
// while TextAsDword keeps the 60 read before CustomerStr; non-finite volts are passed over and
// reading goes on to PS2.TarV.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoadTest,
    ::testing::Values(
        TLoadCase{"ViewRepeatZero", Dword("bViewRepeat", 0), 6, [](TSchedule& s) { s.ViewCycles = 1; }, true},
        TLoadCase{"ViewRepeatSet", Dword("bViewRepeat", 5) + Dword("LogDivisor", 3), 6,
                  [](TSchedule& s) { s.LogDivisor = 3; }, true},
        TLoadCase{"ViewCyclesBeatsViewRepeat", Dword("bViewRepeat", 0) + Dword("ViewCycles", 4), 6,
                  [](TSchedule& s) { s.ViewCycles = 4; }, true},
        TLoadCase{"ViewCyclesNegative", Dword("ViewCycles", static_cast<uint32_t>(-5)), 6,
                  [](TSchedule& s) { s.ViewCycles = 1; }, true},
        TLoadCase{"ViewCyclesHuge", Dword("ViewCycles", 0x7fffffff), 6,
                  [](TSchedule& s) { s.ViewCycles = INT32_MAX; }, true},
        TLoadCase{"PSCountZero", Dword("PSCount", 0), 6, [](TSchedule& s) { s.PSCount = 1; }, true},
        TLoadCase{"PSCountLowest", Dword("PSCount", 0x80000000), 6, [](TSchedule& s) { s.PSCount = 1; }, true},
        TLoadCase{"PSCountAbovePSMax", Dword("PSCount", 7), 6, [](TSchedule& s) { s.PSCount = 6; }, true},
        TLoadCase{"PSCountAboveIniLimit", Dword("PSCount", 5), 3, [](TSchedule& s) { s.PSCount = 3; }, true},
        TLoadCase{"OnlyRelaysInUse",
                  Dword("PSCount", 4) + Dword("PS4.On", 40) + Dword("PS5.On", 50) + Dword("PS6.Off", 60)
                      + "\"PS5.TarV\"=" + Volts8 + "\n",
                  6,
                  [](TSchedule& s) {
                      // With PSCount 4, PS4 is the last record read; PS5 and PS6 are passed over
                      // although their values are valid.
                      s.PSCount = 4;
                      s.PS[3].On = 40;
                  },
                  true},
        TLoadCase{"RepeatCycleAsText",
                  "\"RepeatCycleSecs\"=\"900\"\n" + Dword("CountdownTotalSecs", 7200) + Dword("LogDivisor", 5), 6,
                  [](TSchedule&) {}, false},
        TLoadCase{"ExpandStringIsText", "\"CustomerStr\"=hex(2):41,00,00,00\n", 6,
                  [](TSchedule& s) { s.CustomerStr = "A"; }, true},
        TLoadCase{"TextAsDword", Dword("RepeatCycleSecs", 60) + Dword("CustomerStr", 1) + Dword("PSCount", 2), 6,
                  [](TSchedule& s) { s.RepeatCycleSecs = 60; }, false},
        TLoadCase{"ShortVolts",
                  Dword("PSCount", 3) + Dword("PS1.On", 1) + "\"PS1.TarV\"=hex:00,00,24,40\n" + Dword("PS1.Off", 9)
                      + "\"PS1.TolV\"=" + Volts8 + "\n" + Dword("PS2.On", 4) + Dword("Loc.dX", 900),
                  6,
                  [](TSchedule& s) {
                      // Records are read On, Off, TarV, TolV, so PS1.On and PS1.Off are in before
                      // the 4-byte TarV ends the load; TolV, PS2.On and Loc.dX are never taken.
                      s.PSCount = 3;
                      s.PS[0].On = 1;
                      s.PS[0].Off = 9;
                  },
                  true},
        TLoadCase{"VoltsAsDword", Dword("PS1.TarV", 10) + "\"PS1.TolV\"=" + Volts8 + "\n", 6, [](TSchedule&) {},
                  true},
        TLoadCase{"NonFiniteVoltsPassedOver",
                  "\"PS1.TarV\"=" + NaN + "\n\"PS1.TolV\"=" + Infinity + "\n\"PS2.TarV\"=" + Volts8 + "\n", 6,
                  [](TSchedule& s) { s.PS[1].TarV = 10.0; }, true},
        TLoadCase{"DamagedFile", Dword("RepeatCycleSecs", 60) + "not a value line\n" + Dword("LogDivisor", 5), 6,
                  [](TSchedule& s) { s.RepeatCycleSecs = 60; }, false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(SettingsStoreTest, ALoadEndedByABadValueStillStoresThePlacementReadBefore)
{
    // Loc.dY 0xffffffff is read as a signed -1; the text Loc.X ends the load, so Left and Top keep
    // 0 although Loc.Y follows.
    WriteKey(Dword("Loc.dX", 900) + Dword("Loc.dY", 0xffffffff) + "\"Loc.X\"=\"10\"\n" + Dword("Loc.Y", 5));
    Load();
    EXPECT_EQ(Placement.ClientWidth, 900);
    EXPECT_EQ(Placement.ClientHeight, -1);
    EXPECT_FALSE(Placement.Left);
    EXPECT_FALSE(Placement.Top);
}

TEST_F(SettingsStoreTest, AFailedSaveReportsFalseAndTheNextOneWritesEverything)
{
    // A directory where the file should be makes every write fail until it is removed.
    fs::create_directory(File);
    TRegistryStore blocked(File, Key);
    EXPECT_FALSE(SaveSettings(blocked, TSchedule{}, {785, 513, 0, 0}));
    EXPECT_FALSE(WriteViewCycles(blocked, 3));
    fs::remove(File);
    EXPECT_TRUE(SaveSettings(blocked, TSchedule{}, {785, 513, 0, 0}));
    // The save after the failed one writes all 35 values, not only those changed since.
    EXPECT_EQ(SavedNames().size(), 35u);
}

TEST_F(SettingsStoreTest, ViewCyclesIsWrittenAlone)
{
    TRegistryStore store(File, Key);
    ASSERT_TRUE(WriteViewCycles(store, 3));
    // When the file is new, only that one value is written, without the rest of the settings.
    EXPECT_EQ(SavedNames(), std::vector<std::string>{"ViewCycles"});
    ASSERT_TRUE(SaveSettings(store, TSchedule{}, {785, 513, 0, 0}));
    ASSERT_TRUE(WriteViewCycles(store, 4));
    // After a full save, writing ViewCycles again still leaves 35 values in the key.
    EXPECT_EQ(SavedNames().size(), 35u);
    Load();
    EXPECT_EQ(Loaded.ViewCycles, 4);
}

// A save asked for while the load is still running (the PSCount hook runs the form's
// handlers) must neither break into the load nor write a half-loaded schedule.
TEST_F(SettingsStoreTest, ASaveDuringTheLoadIsRefusedAndTheLoadGoesOn)
{
    // PSCount 2 makes the load call the hook before reading PS2.On and Loc.X, so those two show
    // whether it went on afterwards.
    WriteKey(Dword("PSCount", 2) + Dword("PS2.On", 3) + Dword("Loc.X", 7));
    const std::string before = [this] {
        std::ifstream in(File);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    TRegistryStore store(File, Key);
    TSchedule s;
    TWindowPlacement placement;
    bool saved = true;
    // The save runs from inside the hook, while the load is still in progress.
    LoadSettings(store, s, placement, [&] { saved = SaveSettings(store, s, {1, 1, 1, 1}); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(s.PS[1].On, 3);
    EXPECT_EQ(placement.Left, 7);
    std::ifstream in(File);
    std::ostringstream after;
    after << in.rdbuf();
    // The refused save left the file byte for byte as it was.
    EXPECT_EQ(after.str(), before);
}

} // namespace

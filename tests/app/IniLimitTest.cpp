// The INI limit: PSMAX of section GENERAL, matched without regard to case, clamped to
// 1 to 8, the last valid line winning; anything else in the file has no effect.

#include "app/IniLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One row of the table: Label becomes the suffix of the test's name through the generator at the
// end of the instantiation, so it must stay a valid name of letters and digits. Contents is the
// whole file text, and PsMax is the expected result, with nullopt meaning no line counted.
struct TIniCase {
    const char* Label;
    std::string Contents;
    std::optional<int32_t> PsMax;
};

class IniLimitTest : public ::testing::TestWithParam<TIniCase> {};

TEST_P(IniLimitTest, ParsesThePsMaxLine)
{
    // The parse takes the file's contents as one string, so each case runs without touching the
    // disk. Reading from a path is covered separately in IniLimitFile.
    EXPECT_EQ(ParseIniPsMax(GetParam().Contents), GetParam().PsMax);
}

// Worked edges: "Huge" 2147483647 fits int32 and is clamped to 8, but one more ("Overflow") fails
// to convert and gives nullopt rather than 8. In "LastValidWins" the 5 survives the later "abc",
// because an invalid line leaves the earlier value in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLimitTest,
    ::testing::Values(
        TIniCase{"Plain", "[GENERAL]\nPSMAX=3\n", 3},
        TIniCase{"LowerCase", "[general]\npsmax=3\n", 3},
        TIniCase{"MixedCase", "[GeNeRaL]\nPsMaX=4", 4},
        TIniCase{"Above8", "[GENERAL]\nPSMAX=12\n", 8},
        TIniCase{"Zero", "[GENERAL]\nPSMAX=0\n", 1},
        TIniCase{"Negative", "[GENERAL]\nPSMAX=-4\n", 1},
        TIniCase{"Huge", "[GENERAL]\nPSMAX=2147483647\n", 8},
        TIniCase{"Overflow", "[GENERAL]\nPSMAX=2147483648\n", std::nullopt},
        TIniCase{"NotANumber", "[GENERAL]\nPSMAX=abc\n", std::nullopt},
        TIniCase{"Empty", "[GENERAL]\nPSMAX=\n", std::nullopt},
        TIniCase{"BlankBeforeEquals", "[GENERAL]\nPSMAX =3\n", std::nullopt},
        TIniCase{"BlankAfterEquals", "[GENERAL]\nPSMAX= 3\n", 3},
        TIniCase{"OuterBlanksAndControls", "[GENERAL]\n \t\x01PSMAX=5 \t\x1F\n", 5},
        TIniCase{"SectionNotTrimmedInside", "[ GENERAL ]\nPSMAX=3\n", std::nullopt},
        TIniCase{"HexPlatformConversion", "[GENERAL]\nPSMAX=$5\n", 5},
        TIniCase{"BeforeAnySection", "PSMAX=3\n[GENERAL]\n", std::nullopt},
        TIniCase{"OtherSection", "[OTHER]\nPSMAX=3\n", std::nullopt},
        TIniCase{"BackToGeneral", "[GENERAL]\n[OTHER]\nPSMAX=2\n[general]\nPSMAX=3\n", 3},
        TIniCase{"Comment", "[GENERAL]\n;PSMAX=3\n", std::nullopt},
        TIniCase{"NoEquals", "[GENERAL]\nPSMAX 3\n", std::nullopt},
        TIniCase{"SecondEqualsInValue", "[GENERAL]\nPSMAX=3=4\n", std::nullopt},
        TIniCase{"LastValidWins", "[GENERAL]\nPSMAX=2\nPSMAX=5\nPSMAX=abc\n", 5},
        TIniCase{"CrOnly", "[GENERAL]\rPSMAX=7\r", 7},
        TIniCase{"CrLf", "[GENERAL]\r\nPSMAX=7\r\nPSMAX=x\r\n", 7},
        TIniCase{"NoContents", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(IniLimitFile, MissingOrUnreadableFilesGiveNothing)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and keep that
    // suffix. pattern.data() is writable since C++17.
    std::string pattern = (fs::temp_directory_path() / "k6iniXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path ini = dir / "Kadmor_6.ini";

    EXPECT_EQ(ReadIniPsMax(ini), std::nullopt);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the next read.
    std::ofstream(ini, std::ios::binary) << "[general]\r\npsmax=3\r\n";
    EXPECT_EQ(ReadIniPsMax(ini), 3);

    // A FIFO at that name must not block start-up; a folder is not a file.
    fs::remove(ini);
    // Opening a FIFO for reading with no writer would block, and the test would then hang instead
    // of failing. The expected nullopt requires the reader to refuse anything that is not a
    // regular file.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    EXPECT_EQ(ReadIniPsMax(ini), std::nullopt);
    fs::remove(ini);
    fs::create_directory(ini);
    EXPECT_EQ(ReadIniPsMax(ini), std::nullopt);
    // Reached only if every ASSERT above passed; an early failure leaves the temporary folder
    // behind.
    fs::remove_all(dir);
}

} // namespace

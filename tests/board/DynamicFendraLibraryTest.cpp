// The run-time loader: a library found by absolute path is called through the C ABI with
// every argument intact; a library that is missing, incomplete or named by a relative path
// is not used, says why, and shows no boards.
#include "board/Detection.h"
#include "board/DynamicFendraLibrary.h"

#include <array>
#include <gtest/gtest.h>

namespace {

TEST(DynamicFendraLibrary, CallsTheLoadedLibrary)
{
    TDynamicFendraLibrary lib(FENDRA_TEST_LIBRARY);
    ASSERT_EQ(lib.LoadError(), "");

    EXPECT_EQ(lib.Fendra_CloseDevice(2), 0u);
    EXPECT_EQ(lib.Fendra_CloseDevice(3), 1u);
    // 0x24 has bits 2 and 5 set, one bit per device index the test library reports.
    EXPECT_EQ(lib.GetDevices(), 0x24u);

    uint32_t id = 0;
    EXPECT_EQ(lib.QueryDeviceInfo(5, &id, nullptr, nullptr, nullptr, nullptr), 0u);
    // The library returns 0x8142 as is; bit 8 is only ignored later, by the product-ID rules.
    EXPECT_EQ(id, 0x8142u);
    EXPECT_EQ(lib.QueryDeviceInfo(4, &id, nullptr, nullptr, nullptr, nullptr), 3u);

    uint16_t word = 0xFA;
    EXPECT_EQ(lib.DIO_WriteAll(2, &word), 0u);
    uint32_t state = 0;
    EXPECT_EQ(lib.DIO_ReadAll(2, &state), 0u);
    // The written 0xFA reads back with bit 8 set, giving 0x1FA, which shows the 16-bit word
    // reached the library.
    EXPECT_EQ(state, 0x1FAu);

    std::array<uint8_t, 20> block{};
    block[17] = 0x14;
    uint32_t length = 20;
    EXPECT_EQ(lib.ADC_SetConfig(5, block.data(), &length), 0u);
    length = 19;
    // The error echoes block[17] and the length: 0x80000000 | 0x14 << 8 | 19 gives 0x80001413.
    EXPECT_EQ(lib.ADC_SetConfig(5, block.data(), &length), 0x80001413u);

    std::array<double, 16> volts{};
    EXPECT_EQ(lib.ADC_GetScanV(5, volts.data()), 0u);
    // Channel i holds i * 0.5 plus the device index: 0 * 0.5 + 5 = 5.0, and 15 * 0.5 + 5 = 12.5.
    EXPECT_DOUBLE_EQ(volts[0], 5.0);
    EXPECT_DOUBLE_EQ(volts[15], 12.5);
}

TEST(DynamicFendraLibrary, DetectionFindsTheLibrarysBoards)
{
    TDynamicFendraLibrary lib(FENDRA_TEST_LIBRARY);
    const TDetection found = DetectBoards(lib, 0xFF);
    // Device 2 reports 0x8014 and device 5 reports 0x8142, which counts as A/D once bit 8 is
    // ignored.
    EXPECT_EQ(found.RelayDevice, 2);
    EXPECT_EQ(found.AdcDevice, 5);
}

TEST(DynamicFendraLibrary, UnusableLibraryReportsWhyAndShowsNoBoards)
{
    struct TCase {
        std::string Path;
        std::string Reason; // a part of LoadError()
    };
    const std::string noscan = FENDRA_TEST_LIBRARY_NOSCAN;
    // A bare name is tried and fails to open, while a relative path with a slash is refused for
    // not being absolute. The library without ADC_GetScanV fails on that missing function.
    const TCase cases[] = {
        {"/nonexistent/libfendra.so", "Board library /nonexistent/libfendra.so not loaded: /nonexistent/libfendra.so: cannot open"},
        {"libfendra-not-installed.so", "Board library libfendra-not-installed.so not loaded: libfendra-not-installed.so: cannot open"},
        {noscan, "Board library " + noscan + " not loaded: no function ADC_GetScanV"},
        {"board/libfendra.so", "Board library board/libfendra.so not loaded: a path must be absolute"},
        {"", "Board library not loaded: no file name given"},
    };
    for (const TCase& c : cases) {
        TDynamicFendraLibrary lib(c.Path);
        EXPECT_NE(lib.LoadError().find(c.Reason), std::string::npos) << lib.LoadError();
        // An unloaded library reports no devices and returns nonzero codes, so detection finds
        // neither board.
        EXPECT_EQ(lib.GetDevices(), 0u);
        uint16_t word = 0xFE;
        EXPECT_EQ(lib.DIO_WriteAll(0, &word), TDynamicFendraLibrary::LibraryNotLoadedCode);
        double volts[16] = {};
        EXPECT_NE(lib.ADC_GetScanV(0, volts), 0u);
        const TDetection found = DetectBoards(lib, 0xFF);
        EXPECT_EQ(found.RelayDevice, -1);
        EXPECT_EQ(found.AdcDevice, -1);
    }
}

} // namespace

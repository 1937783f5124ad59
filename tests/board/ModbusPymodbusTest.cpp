// The same calls against an independent Modbus server, pymodbus, so that a fault shared by
// libmodbus's client and server cannot hide: each write style lands in its coils or
// register, and the input registers come back as volts.
#include "ChildProcess.h"
#include "LocalPort.h"
#include "board/RigLibrary.h"
#include "board/RigFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class PymodbusTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        Port = FreeLocalPort();
        Server = std::make_unique<TChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", PYMODBUS_SERVER, std::to_string(Port)});
        while (!LocalPortAccepts(Port)) {
            ASSERT_FALSE(Server->Ended()) << "pymodbus is needed (python3-pymodbus)";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }


    // Calls as the run tick does until the status is no longer "on its way".
    template <typename TCall>
    static uint32_t Settled(TRigLibrary& rig, TCall call)
    {
        uint32_t code = RigStatus::Pending;
        for (int i = 0; i < 1000 && rig.IsPending(code); ++i) {
            code = call();
            if (rig.IsPending(code))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return code;
    }

    std::unique_ptr<TChildProcess> Server;
    uint16_t Port = 0;
};

TEST_P(PymodbusTest, SwitchesAndScans)
{
    TRigLibrary rig(ParseRigFile("device py modbus-tcp 127.0.0.1:" + std::to_string(Port)
                                    + "\npoll-ms py 10\nrelays py unit 1 " + GetParam()
                                    + "\nadc py unit 1 input-registers 2 4 unsigned scale 0.5\n",
                                "py.rig"),
                   nullptr);
    uint32_t id = 0, state = 0;
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u) << rig.LoadError();
    ASSERT_EQ(rig.DIO_ReadAll(TRigLibrary::RelayIndex, &state), 0u);
    EXPECT_EQ(state, 0xFFu);
    for (const uint16_t mask : {0x5A, 0xFE, 0xFF}) {
        uint16_t word = mask;
        EXPECT_EQ(Settled(rig, [&] { return rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word); }), 0u)
            << rig.StatusText(TRigLibrary::RelayIndex, rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word));
    }
    double volts[16] = {};
    ASSERT_EQ(Settled(rig, [&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts); }), 0u);
    EXPECT_DOUBLE_EQ(volts[0], 51.0); // register 2 holds 102
    EXPECT_DOUBLE_EQ(volts[3], 52.5);
    EXPECT_EQ(volts[4], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Styles, PymodbusTest,
                         ::testing::Values("coils 0 write-multiple-coils", "coils 0 write-single-coils",
                                           "holding-register 4"));

} // namespace

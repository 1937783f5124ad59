// The Modbus rig's seven calls against real Modbus servers on 127.0.0.1: writes are
// confirmed by the device before they count, in each write style; scans are scaled, mapped
// and handed out once; and every way a device fails is named with the device and the
// reason, and clears once the device answers again.
#include "ModbusTestServer.h"
#include "RigSteps.h"
#include "board/ModbusStatus.h"
#include "board/RigLibrary.h"
#include "board/RigFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TRigDescription Rig(uint16_t port, const std::string& relays, const std::string& adc = "input-registers 0 8 unsigned",
                    int timeoutMs = 100)
{
    return ParseRigFile("device box modbus-tcp 127.0.0.1:" + std::to_string(port) + "\ntimeout-ms box "
                            + std::to_string(timeoutMs) + "\npoll-ms box 10\nrelays box unit 1 " + relays
                            + "\nadc box unit 1 " + adc + "\n",
                        "test.rig");
}

// Keeps writing the mask until the rig reports 0, the device's confirmation, and returns the last
// status, so a write that never confirms shows up as its own error code.
uint32_t WriteUntilConfirmed(TRigLibrary& rig, uint8_t mask) { return WriteUntil(rig, mask, 0); }

// One way of switching the relays: the tail of the relays statement that selects it, and the
// Modbus function code that must be the only write request the server answers.
struct TWriteStyle {
    const char* Name;
    const char* Relays;
    int Function; // the request that switches
};

class ModbusWriteStyle : public ::testing::TestWithParam<TWriteStyle> {};

TEST_P(ModbusWriteStyle, SwitchesTheRelaysAndConfirmsOnlyWhatTheDeviceHolds)
{
    TModbusTestServer server;
    TRigLibrary rig(Rig(server.Port(), GetParam().Relays), nullptr);
    uint32_t id = 0;
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u);
    uint32_t state = 0;
    ASSERT_EQ(rig.DIO_ReadAll(TRigLibrary::RelayIndex, &state), 0u);
    // A set bit is an open relay, so a device whose coils are all off reads back as 0xFF.
    EXPECT_EQ(state, 0xFFu);

    // A write's first answer is Pending, never success: the device has not confirmed it yet.
    uint16_t word = 0xFA;
    EXPECT_TRUE(rig.IsPending(rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word)));
    EXPECT_EQ(WriteUntilConfirmed(rig, 0xFA), 0u);
    const bool inRegister = std::string(GetParam().Relays).find("holding-register") != std::string::npos;
    // The mask is inverted on its way to the device: 0xFA clears bits 0 and 2, so relays 1 and 3
    // close and the device holds 0x05, in coils 2 to 9 or in holding register 3.
    EXPECT_EQ(inRegister ? server.Holding(3) : server.CoilByte(2), 0x05) << "relays 1 and 3 closed";
    EXPECT_EQ(WriteUntilConfirmed(rig, 0xFE), 0u);
    EXPECT_EQ(inRegister ? server.Holding(3) : server.CoilByte(2), 0x01);
    const std::vector<int> functions = server.Functions();
    // Functions lists only requests answered normally, so this checks that the style's own write
    // code was used and, in the loop below, that no other write code was.
    EXPECT_NE(std::find(functions.begin(), functions.end(), GetParam().Function), functions.end());
    for (const int f : {MODBUS_FC_WRITE_SINGLE_COIL, MODBUS_FC_WRITE_MULTIPLE_COILS, MODBUS_FC_WRITE_SINGLE_REGISTER})
        if (f != GetParam().Function) {
            EXPECT_EQ(std::find(functions.begin(), functions.end(), f), functions.end()) << "function " << f;
        }
}

const TWriteStyle WriteStyles[] = {
    {"MultipleCoils", "coils 2 write-multiple-coils", MODBUS_FC_WRITE_MULTIPLE_COILS},
    {"SingleCoils", "coils 2 write-single-coils", MODBUS_FC_WRITE_SINGLE_COIL},
    {"HoldingRegister", "holding-register 3", MODBUS_FC_WRITE_SINGLE_REGISTER},
    {"WithoutReadBack", "coils 2 no-read-back", MODBUS_FC_WRITE_MULTIPLE_COILS},
};

INSTANTIATE_TEST_SUITE_P(Styles, ModbusWriteStyle, ::testing::ValuesIn(WriteStyles),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ModbusRig, ScansAreScaledMappedAndHandedOutOnce)
{
    TModbusTestServer server;
    server.SetInput(10, 0xFFF6); // -10 signed
    server.SetInput(11, 5000);
    server.SetInput(12, 1234);
    // Channel lines replace the default one-register-per-channel map, and a channel without its
    // own scale or offset takes the adc's: channel 1 is 5000 × 0.001 + 0.5 = 5.5, channel 2 is −10
    // × 0.1 + 0 = −1.0, channel 9 is 1234 × −0.01 + 0.5.
    TRigLibrary rig(Rig(server.Port(), "coils 0",
                       "input-registers 10 3 signed scale 0.001 offset 0.5\n"
                       "channel 1 register 11\n"
                       "channel 2 register 10 scale 0.1 offset 0\n"
                       "channel 9 register 12 scale -0.01"),
                   nullptr);
    double volts[16];
    // Scans come from the rig's 10 ms poll, so the first one has to be waited for.
    ASSERT_TRUE(Eventually([&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts) == 0; }));
    EXPECT_DOUBLE_EQ(volts[0], 5.5);
    EXPECT_DOUBLE_EQ(volts[1], -1.0);
    EXPECT_DOUBLE_EQ(volts[8], -12.34 + 0.5);
    // Channels 3, 4, 8 and 16 have no channel line and read 0.0; under the default map channel 3
    // would have taken register 12.
    for (const int unmapped : {2, 3, 7, 15})
        EXPECT_EQ(volts[unmapped], 0.0) << unmapped;
    // The same scan is not handed out twice: the next call waits for a newer one.
    EXPECT_TRUE(rig.IsPending(rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts)));
    EXPECT_TRUE(Eventually([&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts) == 0; }));
}

// A way for the server to fail: its mode and value (the exception code, or the delay in ms for
// Slow), the status the rig must give, and a part of the reason its text must contain.
struct TFault {
    const char* Name;
    TModbusTestServer::TMode Mode;
    int Value;
    uint32_t Code;
    const char* Says;
};

class ModbusFault : public ::testing::TestWithParam<TFault> {};

// With relays 1 closed, the device fails; the write of all-open fails steadily with the
// device and the reason, the scans stop, and once the device answers again the write is
// confirmed.
TEST_P(ModbusFault, IsNamedWhileItLastsAndClearsWhenTheDeviceAnswers)
{
    const TFault& fault = GetParam();
    TModbusTestServer server;
    std::mutex reportLock;
    std::vector<std::string> reports;
    // Report lines can arrive while the test reads them, so both sides take reportLock.
    TRigLibrary rig(Rig(server.Port(), "coils 0"), [&](const std::string& line) {
        const std::lock_guard lock(reportLock);
        reports.push_back(line);
    });
    // Relay 1 is closed first, so the failed write of all-open leaves it closed, which is why the
    // status text warns that relays may still be closed.
    ASSERT_EQ(WriteUntilConfirmed(rig, 0xFE), 0u);

    server.SetMode(fault.Mode, fault.Value);
    // WriteUntil stops once the rig gives the fault's code, so a different steady error or a late
    // success fails here.
    EXPECT_EQ(WriteUntil(rig, 0xFF, fault.Code), fault.Code);
    const std::string device = "modbus-tcp 127.0.0.1:" + std::to_string(server.Port()) + " unit 1: ";
    EXPECT_EQ(rig.StatusText(TRigLibrary::RelayIndex, fault.Code),
              "Relays: " + device + fault.Says + "; the relays may still be closed");
    double volts[16];
    // A scan call that is neither 0 nor Pending is an error: the A/D sits on the same failed
    // device and stops handing out scans.
    EXPECT_TRUE(Eventually([&] {
        const uint32_t code = rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts);
        return code != 0 && !rig.IsPending(code);
    })) << "a device that fails gives no scans";
    uint16_t word = 0xFF;
    EXPECT_EQ(rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word), fault.Code) << "the same error on every tick, no flicker";

    server.SetMode(TModbusTestServer::TMode::Answer);
    // With the mode back to Answer, the same all-open write goes through and coils 0 to 7 of the
    // device all read 0.
    EXPECT_EQ(WriteUntilConfirmed(rig, 0xFF), 0u);
    EXPECT_EQ(server.CoilByte(), 0x00);
    EXPECT_TRUE(Eventually([&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts) == 0; }));
    EXPECT_TRUE(Eventually([&] {
        const std::lock_guard lock(reportLock);
        return !reports.empty() && reports.back().find("answering again") != std::string::npos;
    }));
    const std::lock_guard lock(reportLock);
    EXPECT_NE(std::find_if(reports.begin(), reports.end(),
                           [&](const std::string& r) { return r.find(fault.Says) != std::string::npos; }),
              reports.end());
}

// Silent and Slow share the Timeout code and text because 250 ms is past the 100 ms timeout Rig
// sets; an exception answer maps to ExceptionBase plus its code.
const TFault Faults[] = {
    {"Exception", TModbusTestServer::TMode::Exception, 2, ModbusStatus::ExceptionBase + 2, "exception 2 (illegal data address)"},
    {"Silent", TModbusTestServer::TMode::Silent, 0, ModbusStatus::Timeout, "no answer within 100 ms"},
    {"SlowerThanTheTimeout", TModbusTestServer::TMode::Slow, 250, ModbusStatus::Timeout, "no answer within 100 ms"},
    {"ClosesTheConnection", TModbusTestServer::TMode::Close, 0, ModbusStatus::ConnectionLost,
     "connection lost (connection reset by peer)"},
};

INSTANTIATE_TEST_SUITE_P(Faults, ModbusFault, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ModbusRig, ADeviceThatGoesAwayAndComesBackIsReconnected)
{
    TModbusTestServer server;
    TRigLibrary rig(Rig(server.Port(), "coils 0"), nullptr);
    // Relays 1 and 2 are closed (0xFC) before the listener goes away; writes then turn Unreachable
    // with a connection-refused load error, and once the server listens on the same port again the
    // write is confirmed and LoadError is empty.
    ASSERT_EQ(WriteUntilConfirmed(rig, 0xFC), 0u);
    server.Close();
    uint32_t code = 0;
    EXPECT_TRUE(Eventually([&] {
        uint16_t word = 0xFF;
        code = rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word);
        return code == ModbusStatus::Unreachable;
    })) << code;
    EXPECT_NE(rig.LoadError().find("connection refused; the relays may still be closed"), std::string::npos)
        << rig.LoadError();
    server.Open();
    EXPECT_EQ(WriteUntilConfirmed(rig, 0xFF), 0u);
    EXPECT_EQ(rig.LoadError(), "");
}

TEST(ModbusRig, AnUnreachableDeviceFailsDetectionWithItsReason)
{
    // A port nothing listens on, so connecting is refused: the relays and the A/D each fail
    // detection with their own line in LoadError.
    const uint16_t port = FreeLocalPort();
    TRigLibrary rig(Rig(port, "coils 0"), nullptr);
    uint32_t id = 0;
    EXPECT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), ModbusStatus::Unreachable);
    EXPECT_EQ(rig.LoadError(), "Relays: modbus-tcp 127.0.0.1:" + std::to_string(port)
                                   + " unit 1: connection refused\nA/D: modbus-tcp 127.0.0.1:" + std::to_string(port)
                                   + " unit 1: connection refused");
    uint16_t word = 0xFE;
    // Index 2 gives NoDevice, and a null word is refused with BadArgument.
    EXPECT_EQ(rig.DIO_WriteAll(2, &word), RigStatus::NoDevice);
    EXPECT_EQ(rig.DIO_WriteAll(TRigLibrary::RelayIndex, nullptr), RigStatus::BadArgument);
}

} // namespace

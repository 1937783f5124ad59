// Modbus RTU on a serial line: a pseudo-terminal pair made by socat stands for the RS-485
// adapter, with libmodbus's RTU server at the far end. The rig switches and scans through
// it, and the line is its own: a second user is refused.
#include "ChildProcess.h"
#include "board/ModbusStatus.h"
#include "board/RigLibrary.h"
#include "board/RigFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <modbus/modbus.h>
#include <poll.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// socat's two ends, a/ and b/, in a folder of the test's.
class ModbusRtuTest : public ::testing::Test {
protected:
    // Starts socat with two linked pseudo-terminals and waits up to 5 s (500 × 10 ms) for both
    // links, then sets up 8 coils and 4 input registers, 1200 at 0 and 3300 at 3, which the rig's
    // scale 0.01 turns into 12.0 and 33.0, before the server thread opens end b.
    void SetUp() override
    {
        Line = std::make_unique<TChildProcess>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + End("a"), "pty,raw,echo=0,link=" + End("b")});
        for (int i = 0; i < 500 && !(std::filesystem::exists(End("a")) && std::filesystem::exists(End("b"))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(End("b"))) << "socat is needed (scripts/common.sh installs it)";
        Mapping = modbus_mapping_new(8, 0, 0, 4);
        Mapping->tab_input_registers[0] = 1200;
        Mapping->tab_input_registers[3] = 3300;
        Server = std::thread([this] { Serve(); });
    }

    // Stop is raised under Lock and the thread joined before the mapping is freed, since the
    // thread replies from it; the socat child process is dropped last, after the server has closed
    // its end.
    void TearDown() override
    {
        {
            const std::lock_guard lock(Lock);
            Stop = true;
        }
        if (Server.joinable())
            Server.join();
        modbus_mapping_free(Mapping);
        Line.reset();
    }

    std::string End(const char* name) const { return Dir.filePath(name).toStdString(); }

    // Unit 5 on 9600 8E1, as a relay and analog module on one bus.
    void Serve()
    {
        // 9600 baud, even parity, 8 data bits, 1 stop bit and unit 5 match what Rig() declares for
        // end a.
        modbus_t* ctx = modbus_new_rtu(End("b").c_str(), 9600, 'E', 8, 1);
        modbus_set_slave(ctx, 5);
        ASSERT_EQ(modbus_connect(ctx), 0);
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        for (;;) {
            {
                const std::lock_guard lock(Lock);
                if (Stop)
                    break;
            }
            // Waiting at most 10 ms for input keeps the Stop check frequent; replies happen under
            // Lock so Coils() never reads the coils mid-reply.
            pollfd fd{modbus_get_socket(ctx), POLLIN, 0};
            if (poll(&fd, 1, 10) <= 0)
                continue;
            const int length = modbus_receive(ctx, query);
            const std::lock_guard lock(Lock);
            if (length > 0)
                modbus_reply(ctx, query, length, Mapping);
        }
        modbus_close(ctx);
        modbus_free(ctx);
    }

    // Packs coils 0 to 7 into a byte, coil k as bit k.
    uint8_t Coils()
    {
        const std::lock_guard lock(Lock);
        uint8_t value = 0;
        for (int k = 0; k < 8; ++k)
            value |= Mapping->tab_bits[k] ? static_cast<uint8_t>(1u << k) : 0;
        return value;
    }

    TRigDescription Rig() const
    {
        // The rig's side of the same line: end a, the relays as coils 0 to 7 of unit 5 written one
        // coil at a time, and an A/D of input registers 0 to 3.
        return ParseRigFile("device bus modbus-rtu " + End("a") + " 9600 8E1\n"
                            "poll-ms bus 20\n"
                            "relays bus unit 5 coils 0 write-single-coils\n"
                            "adc bus unit 5 input-registers 0 4 unsigned scale 0.01\n",
                            "rtu.rig");
    }

    QTemporaryDir Dir;
    std::unique_ptr<TChildProcess> Line;
    std::thread Server;
    std::mutex Lock;
    bool Stop = false;
    modbus_mapping_t* Mapping = nullptr;
};

TEST_F(ModbusRtuTest, SwitchesAndScansOverTheSerialLine)
{
    TRigLibrary rig(Rig(), nullptr);
    uint32_t id = 0;
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u)
        << rig.LoadError();
    // The status starts as Pending so the loop runs; it retries every 10 ms for up to 5 s until
    // the write is confirmed.
    uint32_t code = RigStatus::Pending;
    for (int i = 0; i < 500 && code != 0; ++i) {
        uint16_t word = 0x0F; // relays 5 to 8 closed
        code = rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(code, 0u) << rig.StatusText(TRigLibrary::RelayIndex, code);
    // Word 0x0F leaves bits 4 to 7 clear, so relays 5 to 8 close and the device's coils 4 to 7 are
    // on: 0xF0.
    EXPECT_EQ(Coils(), 0xF0);

    double volts[16] = {};
    code = RigStatus::Pending;
    for (int i = 0; i < 500 && code != 0; ++i) {
        code = rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(code, 0u);
    EXPECT_DOUBLE_EQ(volts[0], 12.0);
    EXPECT_DOUBLE_EQ(volts[3], 33.0);
}

TEST_F(ModbusRtuTest, ASecondUserOfTheLineIsRefused)
{
    TRigLibrary first(Rig(), nullptr);
    uint32_t id = 0;
    ASSERT_EQ(first.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u);
    // The first rig holds the serial line, so a second rig on the same path is Unreachable and the
    // first line of its load error names the relays device and the reason.
    TRigLibrary second(Rig(), nullptr);
    EXPECT_EQ(second.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr),
              ModbusStatus::Unreachable);
    EXPECT_EQ(second.LoadError().substr(0, second.LoadError().find('\n')),
              "Relays: modbus-rtu " + End("a") + " unit 5: in use by another program");
}

} // namespace

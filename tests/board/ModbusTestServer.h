#pragma once

// A Modbus TCP server on 127.0.0.1 for the tests, on libmodbus's own server side, that can
// be told to misbehave: stay silent, close each connection, answer with an exception, or
// answer later than a client waits. Its thread shares its state under one mutex.
#include "LocalPort.h"

#include <modbus/modbus.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

class TModbusTestServer {
public:
    enum class TMode { Answer, Silent, Close, Exception, Slow };

    static constexpr int Coils = 16;
    static constexpr int Registers = 32;

    // A port of 0 means any free local port.
    explicit TModbusTestServer(uint16_t port = 0) : FPort(port != 0 ? port : FreeLocalPort())
    {
        FMapping = modbus_mapping_new(Coils, 0, Registers, Registers);
        Open();
    }

    ~TModbusTestServer()
    {
        Close();
        modbus_mapping_free(FMapping);
    }

    uint16_t Port() const { return FPort; }

    // Value is the exception code in Exception mode and the delay in ms in Slow mode; the other
    // modes ignore it.
    void SetMode(TMode mode, int value = 0)
    {
        const std::lock_guard lock(FLock);
        FMode = mode;
        FValue = value;
    }

    // Closes the listener and every connection: the device is gone until Open.
    void Close()
    {
        // With no running thread there is nothing to stop, so a second Close, or the destructor
        // after one, does nothing.
        if (!FThread.joinable())
            return;
        {
            const std::lock_guard lock(FLock);
            FStop = true;
        }
        FThread.join();
    }

    // Call only with no thread running, since assigning to a joinable std::thread terminates the
    // program; for the same reason FStop needs no lock here.
    void Open()
    {
        FStop = false;
        FThread = std::thread([this] { Serve(); });
        while (!LocalPortAccepts(FPort))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Bit k is coil first + k, so first may be at most 8 for the 16 coils.
    uint8_t CoilByte(int first = 0)
    {
        const std::lock_guard lock(FLock);
        uint8_t value = 0;
        for (int k = 0; k < 8; ++k)
            value |= FMapping->tab_bits[first + k] ? static_cast<uint8_t>(1u << k) : 0;
        return value;
    }

    uint16_t Holding(int address)
    {
        const std::lock_guard lock(FLock);
        return FMapping->tab_registers[address];
    }

    void SetInput(int address, uint16_t value)
    {
        const std::lock_guard lock(FLock);
        FMapping->tab_input_registers[address] = value;
    }

    // The function codes of the requests answered, in order.
    std::vector<int> Functions()
    {
        const std::lock_guard lock(FLock);
        return FFunctions;
    }

private:
    void Serve()
    {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", FPort);
        const int listener = modbus_tcp_listen(ctx, 4);
        if (listener < 0)
            throw std::runtime_error("test server cannot listen");
        std::vector<int> clients;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            {
                const std::lock_guard lock(FLock);
                if (FStop)
                    break;
            }
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            for (const int c : clients)
                fds.push_back({c, POLLIN, 0});
            // The 5 ms timeout bounds how long Close waits for FStop to be seen.
            if (poll(fds.data(), fds.size(), 5) <= 0)
                continue;
            // A new client is polled from the next round on, as fds was built before it.
            if (fds[0].revents & POLLIN)
                clients.push_back(accept(listener, nullptr, nullptr));
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                // One context serves every client by being pointed at the socket whose query is
                // read.
                modbus_set_socket(ctx, fds[i].fd);
                const int length = modbus_receive(ctx, query);
                std::unique_lock lock(FLock);
                // Silent reads the query and drops it; Close mode drops the connection on its
                // first query, as a read error does.
                if (length > 0 && FMode == TMode::Silent)
                    continue;
                if (length < 0 || FMode == TMode::Close) {
                    close(fds[i].fd);
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                    continue;
                }
                if (length == 0)
                    continue;
                if (FMode == TMode::Slow) {
                    const int ms = FValue;
                    // The lock is let go during the delay so the test can change the mode or read
                    // state meanwhile.
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    lock.lock();
                }
                if (FMode == TMode::Exception) {
                    modbus_reply_exception(ctx, query, FValue);
                } else {
                    // Byte 7 is the function code, after the 7-byte MBAP header of a Modbus TCP
                    // request; exception answers are not logged.
                    FFunctions.push_back(query[7]);
                    modbus_reply(ctx, query, length, FMapping);
                }
            }
        }
        for (const int c : clients)
            close(c);
        close(listener);
        modbus_free(ctx);
    }

    const uint16_t FPort;
    modbus_mapping_t* FMapping = nullptr;
    std::mutex FLock;
    bool FStop = false;
    TMode FMode = TMode::Answer;
    int FValue = 0;
    std::vector<int> FFunctions;
    std::thread FThread;
};

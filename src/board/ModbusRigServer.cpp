/*
 * Runs a single-threaded Modbus TCP server on top of a board library. Serve polls the stop
 * descriptor, the listening socket and every accepted client with a 10 ms timeout, and hands each
 * request that arrives to Answer. Before libmodbus builds a reply from the shared mapping, Answer
 * refreshes the mapping from the board: coils from a relay read, input registers from a fresh
 * scan, and coil writes are passed on to the board. The watchdog register is written by clients
 * through the ordinary libmodbus reply path. CheckWatchdog runs after every poll and uses
 * FLastRequest and FWatchdogFired to open all relays once per quiet spell.
 */
#include "board/ModbusRigServer.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

constexpr int32_t RelayDevice = 0;
constexpr int32_t AdcDevice = 1;
// The Modbus TCP header is 7 bytes, so the function code sits at offset 7 of the raw request and
// the start address at offsets 8 and 9.
constexpr int32_t HeaderLength = 7; // Modbus TCP: MBAP header before the function code

// Big-endian, as Modbus sends words: bytes 0x01 0x2C give 300.
uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

} // namespace

TModbusRigServer::TModbusRigServer(TFendraLibrary& board, const std::string& address, uint16_t port) : FBoard(board)
{
    FContext = modbus_new_tcp_pi(address.c_str(), std::to_string(port).c_str());
    if (FContext == nullptr)
        throw std::runtime_error("cannot serve Modbus at " + address + ": " + modbus_strerror(errno));
    // Arguments: 8 coils from 0, no discrete inputs, 1 holding register at WatchdogRegister, and
    // AdcChannelCount input registers from 0. modbus_reply refuses addresses outside these ranges.
    FMapping = modbus_mapping_new_start_address(0, 8, 0, 0, WatchdogRegister, 1, 0, AdcChannelCount);
    FListener = modbus_tcp_pi_listen(FContext, 8);
    if (FListener < 0 || FMapping == nullptr) {
        // errno is saved before the cleanup calls below can change it.
        const std::string why = modbus_strerror(errno);
        if (FMapping != nullptr)
            modbus_mapping_free(FMapping);
        modbus_free(FContext);
        throw std::runtime_error("cannot serve Modbus at " + address + ":" + std::to_string(port) + ": " + why);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reads back the port the kernel actually bound, which is how a request for port 0 learns the
    // free port it got.
    getsockname(FListener, reinterpret_cast<sockaddr*>(&bound), &length);
    FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // The simulated rig counts its timed faults from the A/D configuration: here, from now.
    std::array<uint8_t, AdcConfigLength> block{};
    uint32_t blockLength = AdcConfigLength;
    // A zeroed block of the required length; the status is ignored.
    FBoard.ADC_SetConfig(AdcDevice, block.data(), &blockLength);
}

TModbusRigServer::~TModbusRigServer()
{
    if (FListener >= 0)
        close(FListener);
    modbus_mapping_free(FMapping);
    modbus_close(FContext);
    modbus_free(FContext);
}

void TModbusRigServer::Serve(int stopFd)
{
    std::vector<int> clients;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        // Rebuilt on every pass because clients come and go: slot 0 is the stop descriptor, slot 1
        // is the listener, and slots 2 and up are clients.
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {FListener, POLLIN, 0}};
        for (const int client : clients)
            fds.push_back({client, POLLIN, 0});
        // The 10 ms timeout sets how late the watchdog can notice a quiet spell.
        const int ready = poll(fds.data(), fds.size(), 10);
        // An interrupted poll simply goes round again; any other poll error ends serving.
        if (ready < 0 && errno != EINTR)
            break;
        // Runs even when nothing is ready, so that quiet time is noticed.
        CheckWatchdog();
        if (ready <= 0)
            continue;
        // Any event on the stop descriptor, a hangup included, ends serving before pending
        // requests are read.
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients.push_back(client);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            // All clients share one context. Pointing it at this client's socket before each
            // receive makes the reply go back to that same client.
            modbus_set_socket(FContext, fds[i].fd);
            const int length = modbus_receive(FContext, query);
            if (length > 0) {
                // Only a received request restarts the watchdog clock and re-arms it after a
                // firing.
                FLastRequest = TClock::now();
                FWatchdogFired = false;
                Answer(query, length);
            } else if (length < 0) {
                // A receive error or a closed peer drops the client. fds still lists its
                // descriptor, but fds is rebuilt before the next poll.
                close(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
    for (const int client : clients)
        close(client);
    // Detaches the context from the already closed sockets, so that modbus_close in the destructor
    // does not close a descriptor that may be reused by then.
    modbus_set_socket(FContext, -1);
}

void TModbusRigServer::Refuse(const uint8_t* query, int exception) { modbus_reply_exception(FContext, query, exception); }

void TModbusRigServer::Answer(const uint8_t* query, int length)
{
    const uint8_t function = query[HeaderLength];
    const uint16_t address = Word(query + HeaderLength + 1);
    // The board's relay mask has a clear bit for a closed relay and a set bit for an open one, so
    // 0xFF means all open.
    const auto relayWord = [&](uint32_t& state) { return FBoard.DIO_ReadAll(RelayDevice, &state); };

    switch (function) {
    case MODBUS_FC_READ_COILS: {
        uint32_t state = 0xFF;
        if (relayWord(state) != 0)
            return Refuse(query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        for (int k = 0; k < 8; ++k)
            FMapping->tab_bits[k] = (state & (1u << k)) == 0 ? 1 : 0;
        break;
    }
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_MULTIPLE_COILS: {
        uint32_t state = 0xFF;
        if (relayWord(state) != 0)
            return Refuse(query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        // Starts from the current state, so relays the request does not touch keep their state.
        uint8_t mask = static_cast<uint8_t>(state);
        const auto set = [&mask](int k, bool closed) {
            // Closing clears bit k and opening sets it.
            mask = closed ? static_cast<uint8_t>(mask & ~(1u << k)) : static_cast<uint8_t>(mask | (1u << k));
        };
        if (function == MODBUS_FC_WRITE_SINGLE_COIL) {
            if (address >= 8)
                return Refuse(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            set(address, Word(query + HeaderLength + 3) == 0xFF00);
        } else {
            const uint16_t count = Word(query + HeaderLength + 3);
            // The range check: start 6 with count 3 ends at coil 8 and is refused. The length
            // check makes sure the packed data bytes are present. They start at offset 13 (header
            // 7, function 1, address 2, count 2, byte count 1), so count 8 needs a request of at
            // least 14 bytes.
            if (address + count > 8 || length < HeaderLength + 6 + (count + 7) / 8)
                return Refuse(query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            for (int i = 0; i < count; ++i)
                set(address + i, (query[HeaderLength + 6 + i / 8] >> (i % 8)) & 1);
        }
        // The board is written only when something changes; the reply is sent either way.
        if (mask != static_cast<uint8_t>(state)) {
            uint16_t word = mask;
            if (FBoard.DIO_WriteAll(RelayDevice, &word) != 0)
                return Refuse(query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        }
        break;
    }
    case MODBUS_FC_READ_INPUT_REGISTERS: {
        // Every read takes a fresh scan rather than a stored one.
        double volts[AdcChannelCount] = {};
        if (FBoard.ADC_GetScanV(AdcDevice, volts) != 0)
            return Refuse(query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        for (int i = 0; i < AdcChannelCount; ++i) {
            // Rounds to whole millivolts and clamps to the int16 range. 1.2345 V gives 1235, 40 V
            // gives 32767, and -0.5 V gives -500, which is stored in two's complement as 0xFE0C.
            const double mv = std::clamp(std::round(volts[i] * 1000.0), -32768.0, 32767.0);
            FMapping->tab_input_registers[i] = static_cast<uint16_t>(static_cast<int16_t>(mv));
        }
        break;
    }
    default:
        break;
    }
    // libmodbus answers from the mapping. For writes to the holding register it also stores the
    // new value there, which is how the watchdog time gets set.
    modbus_reply(FContext, query, length, FMapping);
}

void TModbusRigServer::CheckWatchdog()
{
    // Holding register WatchdogRegister is mapping slot 0 and holds the time in ms, up to 65535; 0
    // turns the watchdog off.
    const uint16_t ms = FMapping->tab_registers[0];
    // Fires at most once per quiet spell; the next request clears FWatchdogFired.
    if (ms == 0 || FWatchdogFired || TClock::now() - FLastRequest < std::chrono::milliseconds(ms))
        return;
    uint32_t state = 0xFF;
    // On a failed read the flag stays clear, so the next pass tries again.
    if (FBoard.DIO_ReadAll(RelayDevice, &state) != 0)
        return;
    // Writes only when some relay is closed, that is when some low bit is clear.
    if ((state & 0xFFu) != 0xFF) {
        uint16_t open = 0xFF;
        if (FBoard.DIO_WriteAll(RelayDevice, &open) != 0)
            return; // tried again on the next look
        std::cerr << "kadmor6: watchdog: no request for " << ms << " ms; relays opened" << std::endl;
    }
    // Marked as fired even when nothing was closed, so the board is not read again on every pass
    // until a request arrives.
    FWatchdogFired = true;
}

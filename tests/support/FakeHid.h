#pragma once

#include "board/HidApi.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// hidapi's calls with relay boards in memory: no virtual HID device (/dev/uhid) can be made
// where the tests run, so the boards' report bytes are checked here instead. The calls keep
// hidapi's conventions (the report id counted in what a send or a get returns, -1 and an
// error text on failure), and a board acts on the reports as the real ones do. Thread-safe:
// a link's thread and the test share it.
class TFakeHid final : public THidApi {
public:
    struct TBoard {
        std::string Path = "/dev/hidraw0";
        std::string Product = "USBRelay2";
        std::string Id = "AB12C";
        uint8_t On = 0;            // bit n - 1: relay n closed
        bool Present = true;       // false: unplugged (not enumerated, every call fails)
        std::string OpenRefusal;   // hid_open_path fails with this text
        bool NoState = false;      // the get feature report fails
        bool Stuck = false;        // takes the reports but switches nothing
        std::vector<std::vector<unsigned char>> Sent; // every feature report sent, report id first
    };

    // Adds a board, the default one as setup changes it; its index for the calls below.
    template <typename F> size_t Add(F setup)
    {
        TBoard board;
        setup(board);
        return Add(std::move(board));
    }
    size_t Add(TBoard board);
    // A copy of a board's state, under the lock.
    TBoard Board(size_t index);
    // Changes a board under the lock.
    template <typename F> void Change(size_t index, F change)
    {
        const std::lock_guard lock(FLock);
        change(FBoards[index]);
    }

    std::vector<THidDeviceInfo> Enumerate(uint16_t vendor, uint16_t product, std::string& error) override;
    std::unique_ptr<THidConnection> OpenPath(const std::string& path, std::string& error) override;

private:
    class TConnection;

    std::mutex FLock;
    std::vector<TBoard> FBoards;
};

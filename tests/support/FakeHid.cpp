/*
 * Each connection keeps the fake and its board's index and takes the shared lock on every call, so
 * a board changed or unplugged through Change affects connections already open. A send records the
 * raw report, then acts on the relay commands; a get answers with the board id and the relay bits.
 * Enumerate and OpenPath see only present boards, and only Enumerate filters on the 0x16c0/0x05df
 * ids.
 */
#include "FakeHid.h"

#include <algorithm>

class TFakeHid::TConnection final : public THidConnection {
public:
    TConnection(TFakeHid& hid, size_t board) : FHid(hid), FBoard(board) {}

    int SendFeatureReport(const unsigned char* data, size_t length) override
    {
        const std::lock_guard lock(FHid.FLock);
        TBoard& board = FHid.FBoards[FBoard];
        if (!board.Present)
            return Fail("ioctl (SFEATURE): No such device");
        board.Sent.emplace_back(data, data + length);
        // Short reports, a non-zero report id or a stuck board are recorded and accepted but
        // switch nothing.
        if (length < 3 || data[0] != 0 || board.Stuck)
            return static_cast<int>(length);
        // The relay count is the last digit of the product name: USBRelay2 gives 2.
        const int32_t relays = board.Product.back() - '0';
        const unsigned relay = data[2];
        if ((data[1] == 0xFF || data[1] == 0xFD) && relay >= 1 && relay <= static_cast<unsigned>(relays)) {
            // Relay n is bit n - 1, so relay 2 is 0b10; 0xFF sets the bit and 0xFD clears it, and
            // a relay number out of range changes nothing.
            const auto bit = static_cast<uint8_t>(1u << (relay - 1));
            board.On = data[1] == 0xFF ? static_cast<uint8_t>(board.On | bit) : static_cast<uint8_t>(board.On & ~bit);
        } else if (data[1] == 0xFE) {
            // 0xFE closes every relay: two relays give (1 << 2) - 1 = 0b11.
            board.On = static_cast<uint8_t>((1u << relays) - 1u);
        } else if (data[1] == 0xFC) {
            board.On = 0;
        }
        return static_cast<int>(length);
    }

    int GetFeatureReport(unsigned char* data, size_t length) override
    {
        const std::lock_guard lock(FHid.FLock);
        const TBoard& board = FHid.FBoards[FBoard];
        if (!board.Present)
            return Fail("ioctl (GFEATURE): No such device");
        if (board.NoState)
            return Fail("ioctl (GFEATURE): Broken pipe");
        unsigned char report[8] = {};
        std::copy_n(board.Id.begin(), std::min<size_t>(board.Id.size(), 5), report);
        report[7] = board.On;
        // Data from data[1] on, the report id kept in data[0]; the count includes it.
        const size_t n = std::min<size_t>(length > 0 ? length - 1 : 0, sizeof report);
        std::copy_n(report, n, data + 1);
        return static_cast<int>(n + 1);
    }

    std::string ErrorText() override
    {
        const std::lock_guard lock(FHid.FLock);
        return FError;
    }

private:
    int Fail(std::string text)
    {
        FError = std::move(text);
        return -1;
    }

    TFakeHid& FHid;
    // An index rather than a reference, looked up under the lock on each call, because Add may
    // reallocate the board vector.
    const size_t FBoard;
    std::string FError;
};

size_t TFakeHid::Add(TBoard board)
{
    const std::lock_guard lock(FLock);
    FBoards.push_back(std::move(board));
    return FBoards.size() - 1;
}

TFakeHid::TBoard TFakeHid::Board(size_t index)
{
    const std::lock_guard lock(FLock);
    return FBoards[index];
}

std::vector<THidDeviceInfo> TFakeHid::Enumerate(uint16_t vendor, uint16_t product, std::string&)
{
    const std::lock_guard lock(FLock);
    std::vector<THidDeviceInfo> found;
    if (vendor == 0x16c0 && product == 0x05df)
        for (const TBoard& board : FBoards)
            if (board.Present)
                found.push_back({board.Path, board.Product});
    return found;
}

std::unique_ptr<THidConnection> TFakeHid::OpenPath(const std::string& path, std::string& error)
{
    const std::lock_guard lock(FLock);
    for (size_t i = 0; i < FBoards.size(); ++i)
        if (FBoards[i].Path == path && FBoards[i].Present) {
            if (!FBoards[i].OpenRefusal.empty()) {
                error = FBoards[i].OpenRefusal;
                return nullptr;
            }
            return std::make_unique<TConnection>(*this, i);
        }
    error = "Failed to open a device with path '" + path + "': No such file or directory";
    return nullptr;
}

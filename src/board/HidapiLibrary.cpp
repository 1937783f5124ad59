/*
 * Implements THidApi over the system hidapi library. Enumerate, OpenPath and the constructor's
 * hid_init run under one process-wide mutex because they share the library's global state. Each
 * opened device comes back as a THidapiConnection, which owns both the hid_device and a flock'd
 * descriptor on the same node and releases both when destroyed. SystemHidApi hands every caller
 * the same library object.
 */
#include "board/HidApi.h"

#include <hidapi/hidapi.h>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// hid_init, hid_enumerate, hid_open_path and hid_error(NULL) share the library's global state.
std::mutex& GlobalLock()
{
    static std::mutex lock;
    return lock;
}

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    // A null string gives an empty result. Characters outside printable ASCII become '?', so
    // hidapi's wide strings fit in std::string.
    for (const wchar_t* c = text; c != nullptr && *c != 0; ++c)
        narrow += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
    return narrow;
}

class THidapiConnection final : public THidConnection {
public:
    THidapiConnection(hid_device* device, int lock) : FDevice(device), FLock(lock) {}
    ~THidapiConnection() override
    {
        hid_close(FDevice);
        // FLock is -1 when the node could not be opened for locking; the device was then handed
        // out without a lock.
        if (FLock >= 0)
            ::close(FLock);
    }
    THidapiConnection(const THidapiConnection&) = delete;
    THidapiConnection& operator=(const THidapiConnection&) = delete;

    int SendFeatureReport(const unsigned char* data, size_t length) override
    {
        return hid_send_feature_report(FDevice, data, length);
    }
    int GetFeatureReport(unsigned char* data, size_t length) override { return hid_get_feature_report(FDevice, data, length); }
    std::string ErrorText() override { return Narrow(hid_error(FDevice)); }

private:
    hid_device* FDevice;
    int FLock;
};

class THidapiLibrary final : public THidApi {
public:
    THidapiLibrary()
    {
        const std::lock_guard lock(GlobalLock());
        FInitialised = hid_init() == 0;
    }
    // hid_exit is left to the process's end: another user of the library may still be open.
    ~THidapiLibrary() override = default;

    std::vector<THidDeviceInfo> Enumerate(uint16_t vendor, uint16_t product, std::string& error) override
    {
        const std::lock_guard lock(GlobalLock());
        std::vector<THidDeviceInfo> found;
        // A failed hid_init in the constructor is retried here on each call until one succeeds.
        if (!FInitialised && hid_init() != 0) {
            error = Narrow(hid_error(nullptr));
            return found;
        }
        FInitialised = true;
        hid_device_info* list = hid_enumerate(vendor, product);
        for (const hid_device_info* info = list; info != nullptr; info = info->next)
            found.push_back({info->path != nullptr ? info->path : "", Narrow(info->product_string)});
        hid_free_enumeration(list);
        return found;
    }

    std::unique_ptr<THidConnection> OpenPath(const std::string& path, std::string& error) override
    {
        const std::lock_guard lock(GlobalLock());
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) {
            error = Narrow(hid_error(nullptr));
            return nullptr;
        }
        // One program per board, whichever user or rig file (by id or "the only one") names
        // it: a lock on the hidraw node, held while the board is open.
        const int node = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // If the node cannot be opened at all, the board is still returned, with no lock. LOCK_NB
        // makes a lock held elsewhere fail at once instead of waiting.
        if (node >= 0 && ::flock(node, LOCK_EX | LOCK_NB) != 0) {
            ::close(node);
            hid_close(device);
            error = "in use by another program";
            return nullptr;
        }
        return std::make_unique<THidapiConnection>(device, node);
    }

private:
    bool FInitialised = false;
};

} // namespace

std::shared_ptr<THidApi> SystemHidApi()
{
    // A function-local static, built on the first call and shared by every caller after it.
    static const std::shared_ptr<THidApi> library = std::make_shared<THidapiLibrary>();
    return library;
}

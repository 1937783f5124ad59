#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The few hidapi calls the HID relay boards need, behind an interface, so that the boards'
// report bytes can be tested without a board: no virtual HID device can be made where the
// tests run. The calls keep hidapi's own conventions (hidapi.h): a report starts with its
// report id, so 8 data bytes travel in 9; a send gives the bytes written, a get the bytes
// read plus one for the report id, and -1 on error.

// One device hidapi enumerated.
struct THidDeviceInfo {
    std::string Path;    // hidapi's path: the hidraw node on Linux
    std::string Product; // the USB product string, printable ASCII ('?' for anything else)
};

// An open device; closed when destroyed.
class THidConnection {
public:
    virtual ~THidConnection() = default;
    // hid_send_feature_report: data[0] is the report id.
    virtual int SendFeatureReport(const unsigned char* data, size_t length) = 0;
    // hid_get_feature_report: data[0] names the report id and keeps it.
    virtual int GetFeatureReport(unsigned char* data, size_t length) = 0;
    // hid_error for this device: why its latest call failed.
    virtual std::string ErrorText() = 0;
};

class THidApi {
public:
    virtual ~THidApi() = default;
    // hid_enumerate for one vendor and product; error gets hidapi's reason when it fails.
    virtual std::vector<THidDeviceInfo> Enumerate(uint16_t vendor, uint16_t product, std::string& error) = 0;
    // hid_open_path; none, with hidapi's reason in error, when it fails.
    virtual std::unique_ptr<THidConnection> OpenPath(const std::string& path, std::string& error) = 0;
};

// The real one, over the system's hidapi (hidraw backend). Safe to use from several threads:
// the library's global calls are made one at a time.
std::shared_ptr<THidApi> SystemHidApi();

#pragma once
// The seam between the source manager and the scanners: a thin layer over SANE (start, read
// parameters, read, cancel, get/set option), so tests can script a device that fails.

#include <sane/sane.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qbx::twaindsm {

struct DeviceInfo {
    std::string name; // SANE device name ("test:0")
    std::string vendor;
    std::string model;
    std::string type;
};

struct OptionInfo {
    SANE_Value_Type type = SANE_TYPE_INT;
    SANE_Unit unit = SANE_UNIT_NONE;
    std::string title;
    std::vector<std::string> strings; // string-list constraint
    std::vector<double> numbers;      // word-list constraint
    bool hasRange = false;
    double min = 0, max = 0, quant = 0;
    bool active = true;
    bool settable = true;
};

// One open device. All calls come from one thread at a time, except cancel(), which may come
// from any thread while another call runs (SANE allows that).
class Device {
public:
    virtual ~Device() = default; // closes the device
    virtual std::optional<OptionInfo> option(const std::string& name) = 0;
    // Numbers cover SANE_TYPE_INT, SANE_TYPE_FIXED and SANE_TYPE_BOOL options.
    virtual SANE_Status getNumber(const std::string& name, double& value) = 0;
    virtual SANE_Status setNumber(const std::string& name, double value) = 0;
    virtual SANE_Status getString(const std::string& name, std::string& value) = 0;
    virtual SANE_Status setString(const std::string& name, const std::string& value) = 0;
    virtual SANE_Status start() = 0;
    virtual SANE_Status parameters(SANE_Parameters& p) = 0;
    virtual SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) = 0;
    virtual void cancel() = 0;
};

class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;
    virtual SANE_Status init() = 0;
    virtual void exit() = 0;
    virtual std::vector<DeviceInfo> devices() = 0;
    virtual SANE_Status open(const std::string& name, std::unique_ptr<Device>& device) = 0;
};

std::unique_ptr<DeviceLayer> makeSaneLayer();

} // namespace qbx::twaindsm

/*
 * Recognises a start by a scanner button and reads the Events tab's resolution entries.
 * detectScannerEvent takes "/StiDevice" from the command line, looks that device up in the INI
 * file, and compares its stored e-mail GUID with "/StiEvent" to tell the e-mail button from the
 * scan button. The entry helpers pull the dpi number and the mono flag out of a list entry.
 */
#include "quillbox/scanning/ScannerEvents.h"

#include "quillbox/common/Arguments.h"
#include "quillbox/settings/SettingsFile.h"

#include <charconv>

namespace qbx::scanning {

DetectedEvent detectScannerEvent(const std::vector<std::string>& args,
                                 const std::string& stiDevicesPath) {
    DetectedEvent result;
    const std::string device = GetArgument(args, "/StiDevice");
    // Without a device argument the result keeps ScannerEvent::None and an empty source.
    if (device.empty())
        return result;
    const settings::SettingsFile keys(stiDevicesPath);
    try {
        // A missing "TwainDS" reads as "", the header's "unknown".
        result.twainSource = keys.ReadString(device + "\\DeviceData", "TwainDS", "");
        const std::string emailKey = device + "\\Events\\EmailButton";
        // The e-mail button's key counts as present when it carries its GUID.
        if (keys.KeyExists(emailKey, "GUID") &&
            keys.ReadString(emailKey, "GUID", "") == GetArgument(args, "/StiEvent"))
            result.event = ScannerEvent::EmailButton;
        else
            result.event = ScannerEvent::ScanButton;
    } catch (const std::exception&) {
        // A device name that cannot be a section name has no keys: a plain scan-button start.
        result.twainSource.clear();
        result.event = ScannerEvent::ScanButton;
    }
    return result;
}

const std::vector<std::string>& eventResolutionEntries() {
    static const std::vector<std::string> entries{"100 color", "100 mono", "150 color", "150 mono",
                                                  "200 color", "200 mono", "300 color", "300 mono",
                                                  "600 color", "600 mono"};
    return entries;
}

int eventEntryResolution(std::string_view entry) {
    // Only the first three characters are read, so "100 color" gives 100 and a shorter entry such
    // as "60" gives 60.
    const std::string_view head = entry.substr(0, 3);
    int value = 0;
    const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
    // The number must fill the whole head: "30 mono" parses 30 but stops before the space, so it
    // gives 200, as do "abc", an empty entry and "000".
    if (ec != std::errc() || end != head.data() + head.size() || value <= 0)
        return 200;
    return value;
}

bool eventEntryIsMono(std::string_view entry) {
    // The match is case-sensitive: "300 Mono" would count as colour.
    return entry.find("mono") != std::string_view::npos;
}

} // namespace qbx::scanning

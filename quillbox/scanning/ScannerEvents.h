#pragma once

#include "quillbox/settings/Options.h"

#include <string>
#include <string_view>
#include <vector>

namespace qbx::scanning {

// How the run was started: by hand, or by one of the scanner's buttons.
using settings::ScannerEvent;

// The device keys a scanner-button daemon would find in the system's device registry, kept in
// an INI file in the program folder: section "<device>\DeviceData" holds "TwainDS" (the
// device's TWAIN source name), section "<device>\Events\EmailButton" holds "GUID" (the event
// identifier the e-mail button sends).
inline constexpr const char* StiDevicesFileName = "stidevices.ini";

struct DetectedEvent {
    ScannerEvent event = ScannerEvent::None;
    std::string twainSource; // "TwainDS" of the device; "" when unknown
};

// Reads "/StiDevice" and "/StiEvent" from the command line (`args` without the program).
// No device: no event. A device whose e-mail button GUID equals the event argument exactly
// (letter case counts) is an e-mail-button event; any other device start, also one whose
// keys are missing, is a scan-button event. A missing or unreadable file is not an error.
DetectedEvent detectScannerEvent(const std::vector<std::string>& args,
                                 const std::string& stiDevicesPath);

// The entries of the Events tab's two "Resolution:" lists, in list order.
const std::vector<std::string>& eventResolutionEntries();

// The resolution an entry stands for: the number in its first three characters, 200 when they
// are not one ("300 mono" gives 300).
int eventEntryResolution(std::string_view entry);

// True when the entry asks for black and white ("300 mono").
bool eventEntryIsMono(std::string_view entry);

} // namespace qbx::scanning

#pragma once
// The "Standard TWAIN" acquisition kit: opens the source manager's default source with the
// source's own dialog and collects every image the source delivers before anything is stored.
// It runs over the process's one TWAIN client (TScanner) and so over the same source manager
// as every other scan.

#include "quillbox/common/Prompts.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/scanning/TScanner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qbx::scanning {

// Runs one session with the source manager's default source, showing the source's dialog when
// showUI is set. The scanner's current source, ShowUI and OnScanFinished are as before when it
// returns or throws. Throws what TScanner throws.
void runDefaultSourceSession(TScanner& scanner, bool showUI, const AcquireCallback& callback,
                             void* context);

// The application as the kit announces it.
struct KitApplication {
    int majorVersion = 1;
    int minorVersion = 1;
    int language = 1;
    int country = 1;
    std::string versionInfo;
    std::string manufacturer;
    std::string productFamily;
    std::string productName;
};

class TwainKit {
public:
    // At most this many images per acquisition; a longer batch is stopped there and the user
    // told to scan the rest again.
    static constexpr int MaxImages = 999;

    // Failures are shown through `prompts` (the kit's own message boxes).
    TwainKit(TScanner& scanner, Prompts& prompts);

    void RegisterApp(const KitApplication& app);

    // Acquires natively into the image list: the default source with its own dialog, no pixel
    // type restriction. Never throws: failures are shown and what arrived stays in the list.
    // Returns the number of images in the list.
    int AcquireNative();

    int imageCount() const { return static_cast<int>(images_.size()); }
    // Image i of the list drawn 1:1 into a new picture. Like a screen bitmap it carries no
    // resolution. Throws qbx::Error for an image that cannot be read.
    imaging::Image drawImage(int i) const;
    // Releases image i's memory (the list keeps its place).
    void freeImage(int i);

private:
    TScanner& scanner_;
    Prompts& prompts_;
    KitApplication app_;
    std::vector<std::vector<std::uint8_t>> images_; // packed DIBs
};

} // namespace qbx::scanning

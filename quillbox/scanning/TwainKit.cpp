/*
 * Runs one session with the source manager's default source and puts the scanner's settings back
 * afterwards, then keeps the delivered pages as byte copies in TwainKit's list. AcquireNative
 * collects each image in the session callback and stops the batch at MaxImages by throwing
 * ListFull out of that callback. drawImage copies an entry back into a TwainMemory block to decode
 * it, and freeImage empties an entry while keeping its index.
 */
#include "quillbox/scanning/TwainKit.h"

#include "quillbox/scanning/ScanDriver.h"
#include "quillbox/scanning/TwainMemory.h"

#include <cstring>

namespace qbx::scanning {

namespace {

// Puts back what a session with the default source changed on the scanner.
struct ScannerState {
    TScanner& scanner;
    int sourceIndex;
    bool showUI;
    NotifyEvent finished;
    explicit ScannerState(TScanner& s)
        : scanner(s), sourceIndex(s.SourceIndex()), showUI(s.ShowUI),
          finished(std::move(s.OnScanFinished)) {
        // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
        s.OnScanFinished = nullptr;
    }
    ~ScannerState() {
        scanner.SelectSource(sourceIndex);
        scanner.ShowUI = showUI;
        scanner.OnScanFinished = std::move(finished);
    }
};

class ListFull : public qbx::Error {
public:
    ListFull() : Error("list full") {}
};

} // namespace

void runDefaultSourceSession(TScanner& scanner, bool showUI, const AcquireCallback& callback,
                             void* context) {
    scanner.OpenManager();
    // keep is a local, so its destructor restores the settings whether RunSession returns or
    // throws.
    ScannerState keep(scanner);
    scanner.ReadDefaultSource();
    scanner.ShowUI = showUI;
    scanner.RunSession(showUI, callback, context);
}

TwainKit::TwainKit(TScanner& scanner, Prompts& prompts) : scanner_(scanner), prompts_(prompts) {}

void TwainKit::RegisterApp(const KitApplication& app) {
    app_ = app;
}

int TwainKit::AcquireNative() {
    images_.clear();
    // The session frees image when the callback returns, so its bytes are copied. With MaxImages
    // 999, the 1000th image throws, and pages 1 to 999 stay.
    const auto collect = [this](void*, TW_HANDLE image, TW_UINT16, bool, TW_UINT16) {
        if (static_cast<int>(images_.size()) >= MaxImages)
            throw ListFull();
        const auto* bytes = static_cast<const std::uint8_t*>(twainLock(image));
        images_.emplace_back(bytes, bytes + twainSize(image));
    };
    try {
        scanner_.SetProductName(app_.productName);
        runDefaultSourceSession(scanner_, true, collect, nullptr);
    } catch (const ListFull&) {
        prompts_.message("Only the first " + std::to_string(MaxImages) +
                             " pages could be taken in one scan. Please scan the rest again.",
                         MsgIcon::Warning, MsgButton::Ok);
    } catch (const std::exception& e) {
        prompts_.message(e.what(), MsgIcon::Error, MsgButton::Ok);
    }
    return imageCount();
}

imaging::Image TwainKit::drawImage(int i) const {
    const auto& bytes = images_.at(static_cast<std::size_t>(i));
    if (bytes.empty())
        throw qbx::Error("The scanned image has already been released");
    TW_HANDLE block = twainAllocUninitialised(bytes.size());
    if (!block)
        throw qbx::Error("There is not enough memory for the scanned image");
    std::memcpy(twainLock(block), bytes.data(), bytes.size());
    try {
        imaging::Image picture = imageFromDib(block);
        twainFree(block);
        picture.setPixelsPerMetre(0, 0);
        return picture;
    } catch (...) {
        twainFree(block);
        throw;
    }
}

void TwainKit::freeImage(int i) {
    auto& bytes = images_.at(static_cast<std::size_t>(i));
    // Swapping with an empty vector releases the memory, which clear() would not do. The empty
    // entry keeps later indices valid and makes drawImage throw.
    std::vector<std::uint8_t>().swap(bytes);
}

} // namespace qbx::scanning

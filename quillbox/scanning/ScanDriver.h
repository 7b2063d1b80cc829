#pragma once
// The scan driver's decisions and page work that need no window: which way to scan, what the
// TWAIN session negotiates, quickscan cropping, the scanner settings written per scan, and
// turning a transferred image into a page of the store.

#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/Transform.h"
#include "quillbox/scanning/DibImage.h"
#include "quillbox/scanning/ScannerEvents.h"
#include "quillbox/scanning/TScanner.h"

#include <optional>
#include <string>

namespace qbx::settings {
class SettingsFile;
}
namespace qbx::pages {
class PageStore;
}

namespace qbx::scanning {

// The three ways to scan, by the options' scan type.
enum class ScanWay {
    Scanner,     // 0 "Advanced (default)": TScanner, page by page
    Kit,         // 1 "Standard TWAIN": the source's own dialog, all images first
    ImageControl // 2 "Kodak Imgscan": bitmap files from the image-scan control
};

// A scanner-button start always scans through TScanner, whatever the scan type.
ScanWay chooseScanWay(settings::ScanType scanType, ScannerEvent event);

// What the scanner bar shows when a scan starts.
struct ScanLabels {
    std::string quickscan = "Quickscan"; // "Quickscan" or "Preview"
    std::string color = "Color";         // "Color" or "Mono"
    std::string adf = "ADF";             // "ADF", "ADF two-sided" or "Flatbed"
    int resolution = 200;                // dpi
};

// What the first way sets on TScanner. With showUI the source's dialog decides everything and
// `negotiate` is false: the scanner's properties keep what the last quickscan set.
struct SessionPlan {
    bool showUI = true;
    bool negotiate = false;
    TImageType imageType = TImageType::Color;
    bool useFeeder = false;
    bool duplex = false; // the feeder scans both sides
    int resolution = 200;
};

// The dialog is shown for "Preview" (the caption lacks "Quickscan") or when the user asked
// for it once, never during a scanner-button event, which also always uses the feeder.
// "mono" is found in any letter case; "Quickscan", "ADF" and "two-sided" only as written.
SessionPlan planFirstWay(const ScanLabels& labels, ScannerEvent event, bool showInterfaceOnce);

// Applies a plan to the scanner (properties only; nothing is sent to the source yet).
void applyPlan(const SessionPlan& plan, TScanner& scanner);

// Writes ScannerName, ScannerRes, ScannerColor, ScannerADF, ScannerQuickScan, ScanDuplex, in
// this order, into the profile section.
void writeScannerSettings(settings::SettingsFile& file, const std::string& profile,
                          const TScanner& scanner, int resolution);

// Nearest integer, halves to the even neighbour (1650.5 -> 1650, 1651.5 -> 1652).
long long roundHalfEven(double value);

// The quickscan cropping choices of the options (settings::Options::quickScanCrop).
inline constexpr int CropFullArea = 0;
inline constexpr int CropCustom = 1;
inline constexpr int CropA4 = 2;
inline constexpr int CropLetter = 3;

// The rectangle (from the scan's top-left corner) a quickscan is cut to, or nothing when the
// scan stays whole: full area chosen, or a resolution of 0. A4 also stands for "no choice".
std::optional<imaging::Rect> quickscanCropRect(int cropChoice, double widthInches,
                                               double heightInches, int xDpi, int yDpi);

// Stores a picture as the next page: its colour file under the store's next free name and the
// mono twin (SavePageImage), then the page joins the store and the gallery. Returns the colour
// file's path.
std::string storeScannedPage(const imaging::Image& picture, pages::PageStore& store, int quality,
                             const imaging::DitherOptions& dither = {},
                             const imaging::ProgressCallback& progress = {});

// Whether the end of a first-way scan presses Make PDF: for the scan button unless its choice
// is "Manual" (0), always for the e-mail button, otherwise when "Make PDF after scan" is on.
bool makePdfAfterScan(ScannerEvent event, int eventScanPdfChoice, bool scanMakePdf);

} // namespace qbx::scanning

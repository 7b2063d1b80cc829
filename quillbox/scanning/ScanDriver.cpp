/*
 * Turns the scanner bar's captions and the options into the decisions a scan needs: which of the
 * three ways to scan, what a TWAIN session negotiates, the rectangle a quickscan is cut to, and
 * whether Make PDF follows. planFirstWay builds a SessionPlan from the labels and the event,
 * applyPlan copies it onto a TScanner, and writeScannerSettings afterwards records what the
 * scanner holds. Crop sizes round halves to even, with integer arithmetic for the fixed paper
 * sizes. storeScannedPage hands a transferred picture to the page store.
 */
#include "quillbox/scanning/ScanDriver.h"

#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace qbx::scanning {

ScanWay chooseScanWay(settings::ScanType scanType, ScannerEvent event) {
    // Any scanner-button event wins over the scan type, so a button start never reaches the
    // switch.
    if (event != ScannerEvent::None)
        return ScanWay::Scanner;
    switch (scanType) {
    case settings::ScanType::StandardTwain:
        return ScanWay::Kit;
    case settings::ScanType::KodakImgscan:
        return ScanWay::ImageControl;
    default:
        return ScanWay::Scanner;
    }
}

SessionPlan planFirstWay(const ScanLabels& labels, ScannerEvent event, bool showInterfaceOnce) {
    SessionPlan plan;
    const bool inEvent = event != ScannerEvent::None;
    // "Preview" lacks "Quickscan", so it shows the dialog; "Quickscan" shows it only when asked
    // once. During an event it is never shown.
    plan.showUI =
        !inEvent && (labels.quickscan.find("Quickscan") == std::string::npos || showInterfaceOnce);
    // The dialog and negotiation exclude each other: when the source's dialog decides, applyPlan
    // leaves the imaging properties alone.
    plan.negotiate = !plan.showUI;
    // A lowered copy, so "Mono" and "MONO" both select black and white; the other captions are
    // matched with their case.
    std::string color = labels.color;
    for (auto& c : color)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    plan.imageType = color.find("mono") != std::string::npos ? TImageType::Mono : TImageType::Color;
    plan.useFeeder = inEvent || labels.adf.find("ADF") != std::string::npos;
    // Duplex needs the feeder: "ADF two-sided" gives both, while an event forces the feeder but
    // still takes duplex from the caption.
    plan.duplex = plan.useFeeder && labels.adf.find("two-sided") != std::string::npos;
    plan.resolution = labels.resolution;
    return plan;
}

void applyPlan(const SessionPlan& plan, TScanner& scanner) {
    // ShowUI is set in every case; the early return keeps the other properties at what the last
    // quickscan set.
    scanner.ShowUI = plan.showUI;
    if (!plan.negotiate)
        return;
    scanner.ImageType = plan.imageType;
    scanner.UseFeeder = plan.useFeeder;
    scanner.Duplex = plan.duplex;
    // TWAIN carries the resolution as a 16-bit number; anything else is no resolution at all.
    const int dpi = plan.resolution > 0 && plan.resolution <= 0xFFFF ? plan.resolution : 200;
    scanner.XResolution = static_cast<TW_UINT16>(dpi);
    scanner.YResolution = static_cast<TW_UINT16>(dpi);
}

void writeScannerSettings(settings::SettingsFile& file, const std::string& profile,
                          const TScanner& scanner, int resolution) {
    namespace keys = settings::keys;
    const auto names = scanner.SourceNames();
    const int i = scanner.SourceIndex();
    // An index outside the list, such as -1 when no source matched the default, writes an empty
    // name instead of reading past the list.
    const std::string name =
        i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : "";
    file.WriteString(profile, keys::ScannerName, name);
    file.WriteInteger(profile, keys::ScannerRes, resolution);
    file.WriteBool(profile, keys::ScannerColor, scanner.ImageType == TImageType::Color);
    file.WriteBool(profile, keys::ScannerADF, scanner.UseFeeder);
    // Quickscan is stored as the inverse of ShowUI.
    file.WriteBool(profile, keys::ScannerQuickScan, !scanner.ShowUI);
    file.WriteBool(profile, keys::ScanDuplex, scanner.UseFeeder && scanner.Duplex);
}

long long roundHalfEven(double value) {
    // NaN has no nearest integer, so it gives 0.
    if (std::isnan(value))
        return 0;
    // Keeps the value inside the range of long long so the cast is defined; infinities become
    // ±9e18.
    value = std::clamp(value, -9.0e18, 9.0e18);
    return static_cast<long long>(std::nearbyint(value)); // default rounding mode: to even
}

namespace {
// dpi × hundredths / 100, to the nearest integer with halves to even, computed exactly: the
// paper sizes are decimal numbers that a double cannot hold exactly (8.27 × 150 = 1240.5).
long long scaledHalfEven(long long dpi, long long hundredths) {
    const long long num = dpi * hundredths;
    long long q = num / 100;
    const long long r = num % 100;
    // 150 dpi × 827 = 124050: q = 1240, r = 50, q even, so 1240. For 150 × 1169 = 175350: q = 1753
    // is odd, so 1754.
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    return q;
}
} // namespace

std::optional<imaging::Rect> quickscanCropRect(int cropChoice, double widthInches,
                                               double heightInches, int xDpi, int yDpi) {
    // Full area, or a resolution of zero or below, leaves the scan whole.
    if (cropChoice == CropFullArea || xDpi <= 0 || yDpi <= 0)
        return std::nullopt;
    // Each edge is held to 0..kMaxDimension, so a huge or negative custom size can neither
    // overflow an int nor give a negative edge.
    auto clampInt = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, 0, imaging::kMaxDimension));
    };
    imaging::Rect r;
    switch (cropChoice) {
    case CropCustom:
        // Custom sizes are doubles, so they round through roundHalfEven: 8.5 in × 300 dpi = 2550.
        r.right = clampInt(roundHalfEven(widthInches * xDpi));
        r.bottom = clampInt(roundHalfEven(heightInches * yDpi));
        break;
    case CropLetter:
        r.right = clampInt(scaledHalfEven(xDpi, 850));
        // Letter's height is a whole 11 inches, so a plain product is exact: 200 dpi gives 2200.
        r.bottom = clampInt(static_cast<long long>(yDpi) * 11);
        break;
    default: // A4, and no choice at all
        r.right = clampInt(scaledHalfEven(xDpi, 827));
        r.bottom = clampInt(scaledHalfEven(yDpi, 1169));
        break;
    }
    return r;
}

std::string storeScannedPage(const imaging::Image& picture, pages::PageStore& store, int quality,
                             const imaging::DitherOptions& dither,
                             const imaging::ProgressCallback& progress) {
    // The store picks the colour file's path and the lambda writes the picture there;
    // Existing::Keep is passed on to SavePageImage.
    const std::string path = store.WriteNewPage([&](const std::string& colourPath) {
        imaging::SavePageImage(picture, colourPath, quality, dither, progress,
                               imaging::Existing::Keep);
    });
    // The page joins the store only after the write returned; a throwing save never reaches
    // AddPage.
    store.AddPage(path);
    return path;
}

bool makePdfAfterScan(ScannerEvent event, int eventScanPdfChoice, bool scanMakePdf) {
    switch (event) {
    case ScannerEvent::ScanButton:
        // Only a positive choice makes a PDF; 0 ("Manual") or a negative value does not.
        return eventScanPdfChoice > 0;
    case ScannerEvent::EmailButton:
        return true;
    default:
        // A start by hand follows the "Make PDF after scan" option.
        return scanMakePdf;
    }
}

} // namespace qbx::scanning

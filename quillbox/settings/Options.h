#pragma once

#include "quillbox/settings/SettingsFile.h"

#include <array>
#include <cstdint>
#include <string>

namespace qbx::settings {

// Key names of the settings file. Profile-section keys unless noted.
namespace keys {
inline constexpr const char* ScanType = "ScanType";
inline constexpr const char* ConfirmDel = "ConfirmDel";
inline constexpr const char* OutPath = "OutPath";
inline constexpr const char* AllowSave = "AllowSave";
inline constexpr const char* SaveAsFormat = "SaveAsFormat";
inline constexpr const char* ScanMakePDF = "ScanMakePDF";
inline constexpr const char* ScanDitherEnhance = "ScanDitherEnhance";
inline constexpr const char* ScanDitherThreshold = "ScanDitherThreshold";
inline constexpr const char* ScanDitherDim = "ScanDitherDim";
inline constexpr const char* JPegQualityIndex = "JPegQualityIndex";
inline constexpr const char* QuickScanCrop = "QuickScanCrop";
inline constexpr const char* QuickScanWidth = "QuickScanWidth";
inline constexpr const char* QuickScanHeight = "QuickScanHeight";
inline constexpr const char* PageSizeIndex = "PageSizeIndex";
inline constexpr const char* PageFlags = "PageFlags";
inline constexpr const char* PDFDefaultIndex = "PDFDefaultIndex";
inline constexpr const char* PDFHideBookmarks = "PDFHideBookmarks";
inline constexpr const char* SeparateFiles = "SeparateFiles";
inline constexpr const char* ShowPDF = "ShowPDF";
inline constexpr const char* DelPDF = "DelPDF";
inline constexpr const char* AddRecent = "AddRecent";
inline constexpr const char* Close = "Close";
inline constexpr const char* SendEmail = "SendEmail";
inline constexpr const char* SendEmailTo = "SendEmailTo";
inline constexpr const char* ProtectionEnabled = "ProtectionEnabled";
inline constexpr const char* ProtectionPW1 = "ProtectionPW1";
inline constexpr const char* ProtectionPW2 = "ProtectionPW2";
inline constexpr const char* ProtectionType = "ProtectionType";
// "Protection1" .. "Protection8": protectionKey(i).
inline constexpr const char* ShowTips = "ShowTips";
inline constexpr const char* ScanStart = "ScanStart";
inline constexpr const char* DelStart = "DelStart";
inline constexpr const char* EventScanResDelete = "EventScanResDelete";
inline constexpr const char* EventScanResIndex = "EventScanResIndex";
inline constexpr const char* EventScanPDF = "EventScanPDF";
inline constexpr const char* EventScanPrompt = "EventScanPrompt";
inline constexpr const char* EventScanSave = "EventScanSave";
inline constexpr const char* EventScanView = "EventScanView";
inline constexpr const char* EventScanClose = "EventScanClose";
inline constexpr const char* EventEmailResDelete = "EventEmailResDelete";
inline constexpr const char* EventEmailResIndex = "EventEmailResIndex";
inline constexpr const char* EventEmailPDF = "EventEmailPDF";
inline constexpr const char* EventEmailPrompt = "EventEmailPrompt";
inline constexpr const char* EventEmailSave = "EventEmailSave";
inline constexpr const char* EventEmail = "EventEmail";
inline constexpr const char* EventEmailClose = "EventEmailClose";
inline constexpr const char* MenuEnableFlags = "MenuEnableFlags";
inline constexpr const char* MenuEnableFlags2 = "MenuEnableFlags2";

// Read and written directly by their owners.
inline constexpr const char* ScannerRes = "ScannerRes";
inline constexpr const char* ScannerColor = "ScannerColor";
inline constexpr const char* ScannerADF = "ScannerADF";
inline constexpr const char* ScannerQuickScan = "ScannerQuickScan";
inline constexpr const char* ScannerName = "ScannerName";
inline constexpr const char* NextFileNumber = "NextFileNumber";
// "File1" .. "File10": recentFileKey(i).

// Shared sections.
inline constexpr const char* FormSection = "Form";
inline constexpr const char* FormWidth = "Width";
inline constexpr const char* FormHeight = "Height";
inline constexpr const char* FormLeft = "Left";
inline constexpr const char* FormTop = "Top";
inline constexpr const char* QuickScanSection = "QuickScan";
inline constexpr const char* QuickScanSeedWidth = "Width";
inline constexpr const char* QuickScanSeedHeight = "Height";
inline constexpr const char* FTPSection = "FTP";
} // namespace keys

// "Protection1" .. "Protection8" for i = 1 .. 8.
std::string protectionKey(int i);
// "File1" .. "File10" for i = 1 .. 10.
std::string recentFileKey(int i);

// The live option values: every key of the option table of the profile section, as the options
// dialog shows them. List choices hold the list index, -1 for "no choice" (a stored value
// outside the list); percent and inch values are clamped into their ranges when loaded.
struct Options {
    // Scanning
    int scanType = 0;         // 0 Advanced (default), 1 Standard TWAIN, 2 Kodak Imgscan
    int jpegQualityIndex = 6; // 0..11 -> quality 100 - 5*i; see jpegQuality()
    bool scanMakePDF = false;
    int quickScanCrop = 0;       // 0 full area, 1 custom size, 2 A4, 3 Letter, -1 none chosen
    double quickScanWidth = 8.5; // inches, 0.1..25 (default from [QuickScan] Width)
    double quickScanHeight = 11; // inches, 0.1..25 (default from [QuickScan] Height)
    bool scanDitherEnhance = false;
    int scanDitherThreshold = 80; // percent, 50..95
    int scanDitherDim = 60;       // percent, 20..95

    // PDF
    std::string outPath;   // no trailing separator; default program folder + "PDFs"
    bool allowSave = true; // true: prompt for the file name; false: SaveAsFormat
    std::string saveAsFormat = "yyyy_mm_dd_x.pdf";
    int pageSizeIndex = 0;    // list index: 0 Letter, 1 A4 (stored as index + 1)
    int pageFlags = 4;        // bit 0 expand, bit 1 shrink, bit 2 auto-landscape
    int pdfDefaultIndex = 0;  // 0 colour, 1 black and white, -1 none chosen
    int pdfHideBookmarks = 0; // 0 show, 1 hide, 2 show if > 1 page, -1 none chosen
    bool separateFiles = false;
    bool showPDF = true;
    bool addRecent = true;
    bool delPDF = false;
    bool close = false;
    bool sendEmail = false;
    std::string sendEmailTo;

    // PDF protection
    bool protectionEnabled = false;
    std::string ownerPassword; // ProtectionPW1, plain text (stored enciphered)
    std::string userPassword;  // ProtectionPW2, plain text (stored enciphered)
    // The stored text of ProtectionPW1 / ProtectionPW2 when it cannot be deciphered (the
    // password then reads as empty and must not be used); saved back unchanged until the
    // user types a new password.
    std::string ownerPasswordUndeciphered;
    std::string userPasswordUndeciphered;
    bool protection128 = true; // ProtectionType: true 128-bit, false 40-bit
    std::array<bool, 8> protection{true, true, true, true,
                                   true, true, true, true}; // Protection1..8

    // General
    int menuEnableFlags = 0x3FF;  // bit i: entry i of the ten-entry visibility list
    int menuEnableFlags2 = 16468; // shortcut code of the hidden Tools, Options command (Ctrl+T)
    bool showTips = true;
    bool scanStart = false;
    bool delStart = false;
    bool confirmDel = true;

    // Events
    bool eventScanResDelete = true;
    int eventScanResIndex = 4; // index into the ten "<dpi> color|mono" entries, -1 none
    int eventScanPDF = 0;      // 0 Manual, 1 Auto - Color, 2 Auto - Mono, -1 none
    bool eventScanPrompt = true;
    std::string eventScanSave = "yyyy_mm_dd_x.pdf";
    bool eventScanView = true;
    bool eventScanClose = true;
    bool eventEmailResDelete = true;
    int eventEmailResIndex = 4;
    int eventEmailPDF = 0; // 0 colour, 1 mono, -1 none
    bool eventEmailPrompt = false;
    std::string eventEmailSave = "attach.pdf";
    std::string eventEmail;
    bool eventEmailClose = true;

    // Colour JPEG quality: 100 - 5*index, 70 for no choice.
    int jpegQuality() const;
    bool isLetter() const { return pageSizeIndex != 1; }
    bool expandToBigger() const { return (pageFlags & 1) != 0; }
    bool shrinkToSmaller() const { return (pageFlags & 2) != 0; }
    bool autoLandscape() const { return (pageFlags & 4) != 0; }
    bool menuEntryVisible(int entry) const { return (menuEnableFlags >> entry & 1) != 0; }
};

// The options with every default, the output folder defaulting to programFolder + "PDFs".
Options defaultOptions(const std::string& programFolder);

// Reads every key of the option table from the profile section (defaults where a key is missing
// or unusable). programFolder (with trailing '/') gives the default output folder.
Options loadOptions(const SettingsFile& file, const std::string& profile,
                    const std::string& programFolder);

// Writes every key of the option table into the profile section, one key at a time in table
// order (a refused write throws "Unable to write to ..." and the keys before it stay).
// QuickScanWidth/Height are written only while the custom size (1) is chosen.
void saveOptions(SettingsFile& file, const std::string& profile, const Options& options);

// The scanner choices of the main window's scanner bar.
struct ScannerChoice {
    int resolution = 200;
    bool color = true;
    bool adf = true;
    bool quickScan = true;
    std::string name;
};
ScannerChoice loadScannerChoice(const SettingsFile& file, const std::string& profile);
void saveScannerChoice(SettingsFile& file, const std::string& profile, const ScannerChoice& c);

// Main window geometry in section Form. Left and Top default to the centre of the screen for
// the width and height just read.
struct FormGeometry {
    int width = 420;
    int height = 237;
    int left = 0;
    int top = 0;
};
FormGeometry loadFormGeometry(const SettingsFile& file, int screenWidth, int screenHeight);
// Writes exactly the four Form keys.
void saveFormGeometry(SettingsFile& file, const FormGeometry& g);

} // namespace qbx::settings

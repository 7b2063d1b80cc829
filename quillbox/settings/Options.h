#pragma once

#include "quillbox/settings/SettingsFile.h"

#include <array>
#include <cstdint>
#include <span>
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
inline constexpr const char* PDFAuthor = "PDFAuthor";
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
inline constexpr const char* OCR = "OCR";
inline constexpr const char* OCRLanguage = "OCRLanguage";
inline constexpr const char* MonoCompression = "MonoCompression";
inline constexpr const char* DoubleFeedDetection = "DoubleFeedDetection";
inline constexpr const char* AutoRotate = "AutoRotate";
inline constexpr const char* Deskew = "Deskew";
inline constexpr const char* ProtectionType = "ProtectionType";
inline constexpr const char* ProtectionCipher = "ProtectionCipher";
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
inline constexpr const char* ScanDuplex = "ScanDuplex"; // the feeder scans both sides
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

// The scanning method.
enum class ScanType { None = -1, Advanced = 0, StandardTwain = 1, KodakImgscan = 2 };
// Whether the PDF opens with its bookmarks shown.
enum class BookmarkDisplay { None = -1, Show = 0, Hide = 1, ShowIfSeveralPages = 2 };
// The default page size of a PDF.
enum class PageSize { Letter = 0, A4 = 1 };
// How black-and-white pages are compressed in a PDF: always Group 4 (files as they always
// were), or each page the smaller of Group 4 and lossless JBIG2.
enum class MonoCompression { Group4 = 0, Smallest = 1 };
// What started the run or the action in hand: the user, or one of the scanner's buttons. The
// button decides which of the Events tab's two sets of choices applies.
enum class ScannerEvent { None, ScanButton, EmailButton };

// The live option values: every key of the option table (optionTable()) of the profile section,
// as the options dialog shows them. List choices hold the list index, -1 (None) for "no choice"
// (a stored value outside the list); percent and inch values are clamped into their ranges when
// loaded. A default-constructed value holds the defaults of the table, the output folder empty.
struct Options {
    Options();

    // Scanning
    ScanType scanType;
    int jpegQualityIndex; // 0..11 -> quality 100 - 5*i; see jpegQuality()
    bool scanMakePDF;
    int quickScanCrop;      // 0 full area, 1 custom size, 2 A4, 3 Letter, -1 none chosen
    double quickScanWidth;  // inches, 0.1..25 (default from [QuickScan] Width)
    double quickScanHeight; // inches, 0.1..25 (default from [QuickScan] Height)
    bool scanDitherEnhance;
    int scanDitherThreshold; // percent, 50..95
    int scanDitherDim;       // percent, 20..95
    // Switch the scanner's double-feed sensors on for feeder scans.
    bool doubleFeedDetection;
    // Each scanned page found turned (its text sideways or upside down) is turned upright.
    bool autoRotate;
    // Each scanned page's skew is measured and kept; Make PDF straightens the page by it.
    bool deskew;

    // PDF
    std::string outPath; // no trailing separator; default defaultOutputFolder()
    bool allowSave;      // true: prompt for the file name; false: SaveAsFormat
    std::string saveAsFormat;
    PageSize pageSize;
    int pageFlags;       // bit 0 expand, bit 1 shrink, bit 2 auto-landscape
    int pdfDefaultIndex; // 0 colour, 1 black and white, -1 none chosen
    BookmarkDisplay bookmarks;
    bool separateFiles;
    bool showPDF;
    bool addRecent;
    bool delPDF;
    bool close;
    bool sendEmail;
    std::string sendEmailTo;
    bool ocr;                // an invisible text layer read from the pages (searchable PDF)
    std::string ocrLanguage; // Tesseract's language names, "+"-joined: "eng+deu"
    MonoCompression monoCompression;
    std::string pdfAuthor; // the PDFs' "Author"; default the login's full name

    // PDF protection
    bool protectionEnabled;
    std::string ownerPassword; // ProtectionPW1, plain text (kept as Secrets.h says)
    std::string userPassword;  // ProtectionPW2, plain text (kept as Secrets.h says)
    // The stored text of ProtectionPW1 / ProtectionPW2 when it cannot be deciphered or the
    // keyring does not give the password (the password then reads as empty and must not be
    // used); saved back unchanged until the user types a new password. The problem says why.
    std::string ownerPasswordUndeciphered;
    std::string userPasswordUndeciphered;
    std::string ownerPasswordProblem;
    std::string userPasswordProblem;
    // ProtectionCipher: 0 RC4 40-bit, 1 RC4 128-bit, 2 AES 128-bit, 3 AES 256-bit (the
    // numbers of pdf::EncryptionStrength). A file from before it has only ProtectionType
    // (1 128-bit, 0 40-bit RC4), which then gives the choice.
    int protectionCipher;
    std::array<bool, 8> protection; // Protection1..8

    // General
    int menuEnableFlags;  // bit i: entry i of the ten-entry visibility list
    int menuEnableFlags2; // shortcut code of the hidden Tools, Options command (Ctrl+T)
    bool showTips;
    bool scanStart;
    bool delStart;
    bool confirmDel;

    // Events
    bool eventScanResDelete;
    int eventScanResIndex; // index into the ten "<dpi> color|mono" entries, -1 none
    int eventScanPDF;      // 0 Manual, 1 Auto - Color, 2 Auto - Mono, -1 none
    bool eventScanPrompt;
    std::string eventScanSave;
    bool eventScanView;
    bool eventScanClose;
    bool eventEmailResDelete;
    int eventEmailResIndex;
    int eventEmailPDF; // 0 colour, 1 mono, -1 none
    bool eventEmailPrompt;
    std::string eventEmailSave;
    std::string eventEmail;
    bool eventEmailClose;

    // Colour JPEG quality: 100 - 5*index, 70 for no choice.
    int jpegQuality() const;
    bool isLetter() const { return pageSize != PageSize::A4; }
    bool expandToBigger() const { return (pageFlags & 1) != 0; }
    bool shrinkToSmaller() const { return (pageFlags & 2) != 0; }
    bool autoLandscape() const { return (pageFlags & 4) != 0; }
    bool menuEntryVisible(int entry) const { return (menuEnableFlags >> entry & 1) != 0; }

    bool operator==(const Options&) const = default;
};

// How a key of the option table is stored, and what its value may be.
enum class OptionKind {
    Bool,     // "1" / "0"
    Integer,  // any 32-bit value
    Flags,    // bits, masked with `mask` when read and written
    Range,    // clamped into low..high when read and written
    List,     // index into a list of `count` entries; outside it: -1, no choice
    Radio,    // like List, but no choice is written as `otherwise`
    PageSize, // written as the list index + 1; read 0 or 1 as Letter, any other value as A4
    Inches,   // float clamped into 0.1..25; default from section QuickScan, key `seedKey`
    Text,     // as typed
    Folder,   // without a trailing separator; default defaultOutputFolder(program folder)
    // In the keyring or enciphered (Secrets.h); a stored text that gives no password is kept in
    // `undeciphered`, and why in `problem`.
    Password,
    // A List of `count` entries that, when it is not stored (or not one of them), is read
    // from the Bool `seedKey` (true: 1, false: 0) if that is stored; written with `seedKey`
    // before it (true for any value but 0), for a program that knows only that key.
    ListWithBoolSeed,
};

// Reads and writes one member of Options as an int (bool, int, enum), a double or a string.
struct OptionField {
    int (*getInt)(const Options&) = nullptr;
    void (*setInt)(Options&, int) = nullptr;
    double (*getFloat)(const Options&) = nullptr;
    void (*setFloat)(Options&, double) = nullptr;
    const std::string& (*getText)(const Options&) = nullptr;
    void (*setText)(Options&, const std::string&) = nullptr;
};

// One key of the profile section that the options dialog reads and writes.
struct OptionKey {
    const char* key = "";
    OptionKind kind = OptionKind::Bool;
    OptionField field{};
    int intDefault = 0;
    double floatDefault = 0;
    const char* textDefault = "";
    // Text: a default worked out when it is needed, in place of textDefault.
    std::string (*textDefaultOf)() = nullptr;
    int low = 0, high = 0;      // Range
    int count = 0;              // List, Radio
    int otherwise = 0;          // Radio
    int mask = 0;               // Flags
    const char* seedKey = "";   // Inches, ListWithBoolSeed
    OptionField undeciphered{}; // Password
    OptionField problem{};      // Password
    const char* what = "";      // Password: its name in messages ("PDF owner password")
    // Written only when this holds (QuickScanWidth/Height: while the custom size is chosen).
    bool (*writtenWhen)(const Options&) = nullptr;
    // The object names of the options dialog's controls for the key, blank-separated: one
    // control; a radio pair for a Bool (the button for true first); the radio buttons of a
    // List or Radio key in value order.
    const char* controls = "";
};

// Every key the options dialog reads and writes, in the order saving writes them.
std::span<const OptionKey> optionTable();

// The options with every default, the output folder defaulting to
// defaultOutputFolder(programFolder): programFolder + "PDFs" in the build tree, installed the
// documents folder + "/Quillbox".
Options defaultOptions(const std::string& programFolder);

// Reads every key of the option table from the profile section (defaults where a key is missing
// or unusable). programFolder (with trailing '/') gives the default output folder.
Options loadOptions(const SettingsFile& file, const std::string& profile,
                    const std::string& programFolder);

// Writes every key of the option table into the profile section, one key at a time in table
// order (a refused write throws "Unable to write to ..." and the keys before it stay).
// QuickScanWidth/Height are written only while the custom size (1) is chosen. The passwords go
// to the keyring when one runs, and so do the FTP and mail passwords still enciphered in the
// file (moveSecretsToKeyring); all before any option is written, so that a keyring that refuses
// (SecretError, "The options were not saved. ...") leaves the options in the file as they were.
void saveOptions(SettingsFile& file, const std::string& profile, const Options& options);

// The scanner choices of the main window's scanner bar.
struct ScannerChoice {
    int resolution = 200;
    bool color = true;
    bool adf = true;
    bool duplex = false; // with adf: "ADF two-sided"
    bool quickScan = true;
    std::string name;
};
ScannerChoice loadScannerChoice(const SettingsFile& file, const std::string& profile);
void saveScannerChoice(SettingsFile& file, const std::string& profile, const ScannerChoice& c);

// Main window geometry in section Form. With no size stored the window takes 60 % of the
// screen's free area (never less than its designed 420 x 237), so a first start shows large
// tiles; Left and Top default to the centre of that area for the width and height just read.
struct FormGeometry {
    int width = 420;
    int height = 237;
    int left = 0;
    int top = 0;
};
// The screen's free area (without panels and docks), in the window system's pixels.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
FormGeometry loadFormGeometry(const SettingsFile& file, const ScreenArea& screen);
// Writes exactly the four Form keys.
void saveFormGeometry(SettingsFile& file, const FormGeometry& g);

} // namespace qbx::settings

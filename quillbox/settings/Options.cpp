#include "quillbox/settings/Options.h"

#include "quillbox/settings/PasswordCipher.h"

#include <algorithm>
#include <cmath>

namespace qbx::settings {

namespace {

constexpr int VisibilityEntries = 10;
constexpr int VisibilityMask = (1 << VisibilityEntries) - 1;
constexpr int PageFlagMask = 7;

// A list choice: a value outside the list's count means no choice (-1).
int listIndex(int value, int count) {
    return (value >= 0 && value < count) ? value : -1;
}

double clampInches(double v) {
    return std::clamp(v, 0.1, 25.0);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A stored password that cannot be deciphered reads as empty and is remembered as stored.
void readPassword(const std::string& stored, std::string& password, std::string& undeciphered) {
    const auto plain = DecipherPassword(stored);
    password = plain.value_or(std::string());
    undeciphered = plain ? std::string() : stored;
}

std::string storedPassword(const std::string& password, const std::string& undeciphered) {
    if (password.empty() && !undeciphered.empty())
        return undeciphered;
    return EncryptPassword(password);
}

} // namespace

std::string protectionKey(int i) {
    return "Protection" + std::to_string(i);
}
std::string recentFileKey(int i) {
    return "File" + std::to_string(i);
}

int Options::jpegQuality() const {
    return (jpegQualityIndex >= 0 && jpegQualityIndex <= 11) ? 100 - 5 * jpegQualityIndex : 70;
}

Options defaultOptions(const std::string& programFolder) {
    Options o;
    o.outPath = programFolder + "PDFs";
    return o;
}

Options loadOptions(const SettingsFile& f, const std::string& p, const std::string& programFolder) {
    using namespace keys;
    Options o = defaultOptions(programFolder);

    o.scanType = listIndex(f.ReadInteger(p, ScanType, 0), 3);
    o.jpegQualityIndex = listIndex(f.ReadInteger(p, JPegQualityIndex, 6), 12);
    o.scanMakePDF = f.ReadBool(p, ScanMakePDF, false);
    o.quickScanCrop = listIndex(f.ReadInteger(p, QuickScanCrop, 0), 4);
    const double seedW = f.ReadFloat(QuickScanSection, QuickScanSeedWidth, 8.5);
    const double seedH = f.ReadFloat(QuickScanSection, QuickScanSeedHeight, 11);
    o.quickScanWidth = clampInches(f.ReadFloat(p, QuickScanWidth, seedW));
    o.quickScanHeight = clampInches(f.ReadFloat(p, QuickScanHeight, seedH));
    o.scanDitherEnhance = f.ReadBool(p, ScanDitherEnhance, false);
    o.scanDitherThreshold = std::clamp(f.ReadInteger(p, ScanDitherThreshold, 80), 50, 95);
    o.scanDitherDim = std::clamp(f.ReadInteger(p, ScanDitherDim, 60), 20, 95);

    o.outPath = withoutTrailingSlash(f.ReadString(p, OutPath, o.outPath));
    o.allowSave = f.ReadBool(p, AllowSave, true);
    o.saveAsFormat = f.ReadString(p, SaveAsFormat, "yyyy_mm_dd_x.pdf");
    {
        const int stored = f.ReadInteger(p, PageSizeIndex, 0);
        o.pageSizeIndex = (stored == 0 || stored == 1) ? 0 : 1;
    }
    o.pageFlags = f.ReadInteger(p, PageFlags, 4) & PageFlagMask;
    o.pdfDefaultIndex = listIndex(f.ReadInteger(p, PDFDefaultIndex, 0), 2);
    o.pdfHideBookmarks = listIndex(f.ReadInteger(p, PDFHideBookmarks, 0), 3);
    o.separateFiles = f.ReadBool(p, SeparateFiles, false);
    o.showPDF = f.ReadBool(p, ShowPDF, true);
    o.delPDF = f.ReadBool(p, DelPDF, false);
    o.addRecent = f.ReadBool(p, AddRecent, true);
    o.close = f.ReadBool(p, Close, false);
    o.sendEmail = f.ReadBool(p, SendEmail, false);
    o.sendEmailTo = f.ReadString(p, SendEmailTo, "");

    o.protectionEnabled = f.ReadBool(p, ProtectionEnabled, false);
    readPassword(f.ReadString(p, ProtectionPW1, ""), o.ownerPassword, o.ownerPasswordUndeciphered);
    readPassword(f.ReadString(p, ProtectionPW2, ""), o.userPassword, o.userPasswordUndeciphered);
    o.protection128 = f.ReadBool(p, ProtectionType, true);
    for (int i = 0; i < 8; ++i)
        o.protection[std::size_t(i)] = f.ReadBool(p, protectionKey(i + 1), true);

    o.menuEnableFlags = f.ReadInteger(p, MenuEnableFlags, 65535) & VisibilityMask;
    o.menuEnableFlags2 = f.ReadInteger(p, MenuEnableFlags2, 16468);
    o.showTips = f.ReadBool(p, ShowTips, true);
    o.scanStart = f.ReadBool(p, ScanStart, false);
    o.delStart = f.ReadBool(p, DelStart, false);
    o.confirmDel = f.ReadBool(p, ConfirmDel, true);

    o.eventScanResDelete = f.ReadBool(p, EventScanResDelete, true);
    o.eventScanResIndex = listIndex(f.ReadInteger(p, EventScanResIndex, 4), 10);
    o.eventScanPDF = listIndex(f.ReadInteger(p, EventScanPDF, 0), 3);
    o.eventScanPrompt = f.ReadBool(p, EventScanPrompt, true);
    o.eventScanSave = f.ReadString(p, EventScanSave, "yyyy_mm_dd_x.pdf");
    o.eventScanView = f.ReadBool(p, EventScanView, true);
    o.eventScanClose = f.ReadBool(p, EventScanClose, true);
    o.eventEmailResDelete = f.ReadBool(p, EventEmailResDelete, true);
    o.eventEmailResIndex = listIndex(f.ReadInteger(p, EventEmailResIndex, 4), 10);
    o.eventEmailPDF = listIndex(f.ReadInteger(p, EventEmailPDF, 0), 2);
    o.eventEmailPrompt = f.ReadBool(p, EventEmailPrompt, false);
    o.eventEmailSave = f.ReadString(p, EventEmailSave, "attach.pdf");
    o.eventEmail = f.ReadString(p, EventEmail, "");
    o.eventEmailClose = f.ReadBool(p, EventEmailClose, true);
    return o;
}

void saveOptions(SettingsFile& f, const std::string& p, const Options& o) {
    using namespace keys;
    // Radio groups with no choice write the value their "otherwise" case stands for.
    const int quickScanCrop = (o.quickScanCrop >= 1 && o.quickScanCrop <= 3) ? o.quickScanCrop : 0;
    const int hideBookmarks =
        (o.pdfHideBookmarks == 0 || o.pdfHideBookmarks == 1) ? o.pdfHideBookmarks : 2;

    f.WriteInteger(p, ScanType, o.scanType);
    f.WriteBool(p, ConfirmDel, o.confirmDel);
    f.WriteString(p, OutPath, withoutTrailingSlash(o.outPath));
    f.WriteBool(p, AllowSave, o.allowSave);
    f.WriteString(p, SaveAsFormat, o.saveAsFormat);
    f.WriteBool(p, ScanMakePDF, o.scanMakePDF);
    f.WriteBool(p, ScanDitherEnhance, o.scanDitherEnhance);
    f.WriteInteger(p, ScanDitherThreshold, std::clamp(o.scanDitherThreshold, 50, 95));
    f.WriteInteger(p, ScanDitherDim, std::clamp(o.scanDitherDim, 20, 95));
    f.WriteInteger(p, JPegQualityIndex, o.jpegQualityIndex);
    f.WriteInteger(p, QuickScanCrop, quickScanCrop);
    if (quickScanCrop == 1) {
        f.WriteFloat(p, QuickScanWidth, clampInches(o.quickScanWidth));
        f.WriteFloat(p, QuickScanHeight, clampInches(o.quickScanHeight));
    }
    f.WriteInteger(p, PageSizeIndex, o.pageSizeIndex + 1);
    f.WriteInteger(p, PageFlags, o.pageFlags & PageFlagMask);
    f.WriteInteger(p, PDFDefaultIndex, o.pdfDefaultIndex);
    f.WriteInteger(p, PDFHideBookmarks, hideBookmarks);
    f.WriteBool(p, SeparateFiles, o.separateFiles);
    f.WriteBool(p, ShowPDF, o.showPDF);
    f.WriteBool(p, DelPDF, o.delPDF);
    f.WriteBool(p, AddRecent, o.addRecent);
    f.WriteBool(p, Close, o.close);
    f.WriteBool(p, SendEmail, o.sendEmail);
    f.WriteString(p, SendEmailTo, o.sendEmailTo);
    f.WriteBool(p, ProtectionEnabled, o.protectionEnabled);
    f.WriteString(p, ProtectionPW1, storedPassword(o.ownerPassword, o.ownerPasswordUndeciphered));
    f.WriteString(p, ProtectionPW2, storedPassword(o.userPassword, o.userPasswordUndeciphered));
    f.WriteBool(p, ProtectionType, o.protection128);
    for (int i = 0; i < 8; ++i)
        f.WriteBool(p, protectionKey(i + 1), o.protection[std::size_t(i)]);
    f.WriteBool(p, ShowTips, o.showTips);
    f.WriteBool(p, ScanStart, o.scanStart);
    f.WriteBool(p, DelStart, o.delStart);
    f.WriteBool(p, EventScanResDelete, o.eventScanResDelete);
    f.WriteInteger(p, EventScanResIndex, o.eventScanResIndex);
    f.WriteInteger(p, EventScanPDF, o.eventScanPDF);
    f.WriteBool(p, EventScanPrompt, o.eventScanPrompt);
    f.WriteString(p, EventScanSave, o.eventScanSave);
    f.WriteBool(p, EventScanView, o.eventScanView);
    f.WriteBool(p, EventScanClose, o.eventScanClose);
    f.WriteBool(p, EventEmailResDelete, o.eventEmailResDelete);
    f.WriteInteger(p, EventEmailResIndex, o.eventEmailResIndex);
    f.WriteInteger(p, EventEmailPDF, o.eventEmailPDF);
    f.WriteBool(p, EventEmailPrompt, o.eventEmailPrompt);
    f.WriteString(p, EventEmailSave, o.eventEmailSave);
    f.WriteString(p, EventEmail, o.eventEmail);
    f.WriteBool(p, EventEmailClose, o.eventEmailClose);
    f.WriteInteger(p, MenuEnableFlags, o.menuEnableFlags & VisibilityMask);
    f.WriteInteger(p, MenuEnableFlags2, o.menuEnableFlags2);
}

ScannerChoice loadScannerChoice(const SettingsFile& f, const std::string& p) {
    ScannerChoice c;
    c.resolution = f.ReadInteger(p, keys::ScannerRes, 200);
    c.color = f.ReadBool(p, keys::ScannerColor, true);
    c.adf = f.ReadBool(p, keys::ScannerADF, true);
    c.quickScan = f.ReadBool(p, keys::ScannerQuickScan, true);
    c.name = f.ReadString(p, keys::ScannerName, "");
    return c;
}

void saveScannerChoice(SettingsFile& f, const std::string& p, const ScannerChoice& c) {
    f.WriteInteger(p, keys::ScannerRes, c.resolution);
    f.WriteBool(p, keys::ScannerColor, c.color);
    f.WriteBool(p, keys::ScannerADF, c.adf);
    f.WriteBool(p, keys::ScannerQuickScan, c.quickScan);
    f.WriteString(p, keys::ScannerName, c.name);
}

FormGeometry loadFormGeometry(const SettingsFile& f, int screenWidth, int screenHeight) {
    FormGeometry g;
    g.width = f.ReadInteger(keys::FormSection, keys::FormWidth, 420);
    g.height = f.ReadInteger(keys::FormSection, keys::FormHeight, 237);
    g.left = f.ReadInteger(keys::FormSection, keys::FormLeft, (screenWidth - g.width) / 2);
    g.top = f.ReadInteger(keys::FormSection, keys::FormTop, (screenHeight - g.height) / 2);
    return g;
}

void saveFormGeometry(SettingsFile& f, const FormGeometry& g) {
    f.WriteInteger(keys::FormSection, keys::FormWidth, g.width);
    f.WriteInteger(keys::FormSection, keys::FormHeight, g.height);
    f.WriteInteger(keys::FormSection, keys::FormLeft, g.left);
    f.WriteInteger(keys::FormSection, keys::FormTop, g.top);
}

} // namespace qbx::settings

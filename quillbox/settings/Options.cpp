/*
 * Describes every stored option once, in kTable: each OptionKey binds a key name to an Options
 * member through getter and setter lambdas, with a kind, its defaults, its bounds and its dialog
 * controls. setDefault, load and save each switch on the kind, so adding an option needs only a
 * table row. Options() applies every default; defaultOptions adds the output folder; loadOptions
 * reads each key over those defaults; saveOptions stores the passwords before it writes any key,
 * in table order. The scanner choice and the window geometry are read and written key by key,
 * outside the table.
 */
#include "quillbox/settings/Options.h"

#include "quillbox/settings/DesktopPaper.h"
#include "quillbox/settings/LoginName.h"
#include "quillbox/settings/Secrets.h"

#include "quillbox/common/ProgramFolder.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qbx::settings {

namespace {

// An Options member as the table sees it: bools, ints and enums as int, doubles, strings.
template <auto Member> constexpr OptionField field() {
    using T = std::remove_cvref_t<decltype(std::declval<Options&>().*Member)>;
    OptionField f;
    if constexpr (std::is_same_v<T, std::string>) {
        f.getText = [](const Options& o) -> const std::string& { return o.*Member; };
        f.setText = [](Options& o, const std::string& v) { o.*Member = v; };
    } else if constexpr (std::is_same_v<T, double>) {
        f.getFloat = [](const Options& o) { return o.*Member; };
        f.setFloat = [](Options& o, double v) { o.*Member = v; };
    } else {
        // Bools and enums go through int: getInt casts to int, and setInt casts back to the
        // member's type, so setting a bool member with 2 makes it true.
        f.getInt = [](const Options& o) { return static_cast<int>(o.*Member); };
        f.setInt = [](Options& o, int v) { o.*Member = static_cast<T>(v); };
    }
    return f;
}

// Permission I (0-based) of Protection1..8.
template <std::size_t I> constexpr OptionField permission() {
    OptionField f;
    // Any nonzero int sets the permission; reading it gives 0 or 1.
    f.getInt = [](const Options& o) { return int(o.protection[I]); };
    f.setInt = [](Options& o, int v) { o.protection[I] = v != 0; };
    return f;
}

// A bool's default is kept in intDefault as 0 or 1; load turns it back into a bool with != 0.
constexpr OptionKey boolKey(const char* key, OptionField f, bool on, const char* controls) {
    return {
        .key = key, .kind = OptionKind::Bool, .field = f, .intDefault = on, .controls = controls};
}
constexpr OptionKey textKey(const char* key, OptionField f, const char* text,
                            const char* controls) {
    return {.key = key,
            .kind = OptionKind::Text,
            .field = f,
            .textDefault = text,
            .controls = controls};
}
// count bounds the valid indexes to 0..count-1; load turns any other stored value into -1.
constexpr OptionKey listKey(const char* key, OptionField f, int index, int count,
                            const char* controls) {
    return {.key = key,
            .kind = OptionKind::List,
            .field = f,
            .intDefault = index,
            .count = count,
            .controls = controls};
}
// otherwise is the index that save writes while the group holds no valid choice.
constexpr OptionKey radioKey(const char* key, OptionField f, int index, int count, int otherwise,
                             const char* controls) {
    return {.key = key,
            .kind = OptionKind::Radio,
            .field = f,
            .intDefault = index,
            .count = count,
            .otherwise = otherwise,
            .controls = controls};
}
// low and high clamp the value both when it is read and when it is written.
constexpr OptionKey rangeKey(const char* key, OptionField f, int value, int low, int high,
                             const char* controls) {
    return {.key = key,
            .kind = OptionKind::Range,
            .field = f,
            .intDefault = value,
            .low = low,
            .high = high,
            .controls = controls};
}
// The mask applies to the default, to the value read and to the value written: MenuEnableFlags'
// default 65535 & 0x3FF is 1023.
constexpr OptionKey flagsKey(const char* key, OptionField f, int value, int mask,
                             const char* controls) {
    return {.key = key,
            .kind = OptionKind::Flags,
            .field = f,
            .intDefault = value,
            .mask = mask,
            .controls = controls};
}
// writtenWhen saves the size only while quickScanCrop is 1; with any other crop the key is
// skipped, so the file keeps what it held.
constexpr OptionKey inchKey(const char* key, OptionField f, double value, const char* seedKey,
                            const char* controls) {
    return {.key = key,
            .kind = OptionKind::Inches,
            .field = f,
            .floatDefault = value,
            .seedKey = seedKey,
            .writtenWhen = [](const Options& o) { return o.quickScanCrop == 1; },
            .controls = controls};
}
// Three members per password: the plain text, the stored text that could not be had, and the
// problem met while reading it.
constexpr OptionKey passwordKey(const char* key, OptionField f, OptionField undeciphered,
                                OptionField problem, const char* what, const char* controls) {
    return {.key = key,
            .kind = OptionKind::Password,
            .field = f,
            .undeciphered = undeciphered,
            .problem = problem,
            .what = what,
            .controls = controls};
}

using O = Options;
using namespace keys;

// The option table, in the order saving writes the keys.
constexpr OptionKey kTable[] = {
    listKey(keys::ScanType, field<&O::scanType>(), 0, 3, "CBXScanType"),
    boolKey(ConfirmDel, field<&O::confirmDel>(), true, "CHBConfirm"),
    {.key = OutPath,
     .kind = OptionKind::Folder,
     .field = field<&O::outPath>(),
     .controls = "EditPath"},
    boolKey(AllowSave, field<&O::allowSave>(), true, "RbtAllowSave RbtAutoSave"),
    textKey(SaveAsFormat, field<&O::saveAsFormat>(), "yyyy_mm_dd_x.pdf", "CBXSaveType"),
    boolKey(ScanMakePDF, field<&O::scanMakePDF>(), false, "CHBScanMake"),
    boolKey(ScanDitherEnhance, field<&O::scanDitherEnhance>(), false, "CHBDitherEnhance"),
    rangeKey(ScanDitherThreshold, field<&O::scanDitherThreshold>(), 80, 50, 95,
             "SpinDitherThreshold"),
    rangeKey(ScanDitherDim, field<&O::scanDitherDim>(), 60, 20, 95, "SpinDitherDim"),
    // -1 (no choice) stands for quality 70 too: see Options::jpegQuality().
    listKey(JPegQualityIndex, field<&O::jpegQualityIndex>(), 6, 12, "CBXJPeg"),
    radioKey(QuickScanCrop, field<&O::quickScanCrop>(), 0, 4, 0,
             "RbtQSFull RbtQSArea RBTQSA4 RBTQSLetter"),
    inchKey(QuickScanWidth, field<&O::quickScanWidth>(), 8.5, QuickScanSeedWidth, "SpinQSWidth"),
    inchKey(QuickScanHeight, field<&O::quickScanHeight>(), 11, QuickScanSeedHeight, "SpinQSHeight"),
    {.key = PageSizeIndex,
     .kind = OptionKind::PageSize,
     .field = field<&O::pageSize>(),
     .intDefault = int(PageSize::Letter),
     .controls = "CBXPageSize"},
    flagsKey(PageFlags, field<&O::pageFlags>(), 4, 7, "CHLPage"),
    listKey(PDFDefaultIndex, field<&O::pdfDefaultIndex>(), 0, 2, "CBXDefaultPDF"),
    radioKey(PDFHideBookmarks, field<&O::bookmarks>(), 0, 3, 2,
             "RbtHideBookmarks0 RbtHideBookmarks1 RbtHideBookmarks2"),
    {.key = PDFAuthor,
     .kind = OptionKind::Text,
     .field = field<&O::pdfAuthor>(),
     .textDefaultOf = LoginFullName,
     .controls = "EditPDFAuthor"},
    boolKey(SeparateFiles, field<&O::separateFiles>(), false, "CHBSeparate"),
    boolKey(ShowPDF, field<&O::showPDF>(), true, "CHBViewPDF"),
    boolKey(DelPDF, field<&O::delPDF>(), false, "CHBDelPDF"),
    boolKey(AddRecent, field<&O::addRecent>(), true, "CHBAddFiles"),
    boolKey(Close, field<&O::close>(), false, "CHBClosePDF"),
    boolKey(SendEmail, field<&O::sendEmail>(), false, "CHBPDFEMail"),
    textKey(SendEmailTo, field<&O::sendEmailTo>(), "", "EditEmail"),
    boolKey(ProtectionEnabled, field<&O::protectionEnabled>(), false, "CHBProtect"),
    passwordKey(ProtectionPW1, field<&O::ownerPassword>(), field<&O::ownerPasswordUndeciphered>(),
                field<&O::ownerPasswordProblem>(), "PDF owner password", "EditPWOwner"),
    passwordKey(ProtectionPW2, field<&O::userPassword>(), field<&O::userPasswordUndeciphered>(),
                field<&O::userPasswordProblem>(), "PDF user password", "EditPWUser"),
    // Replaces ProtectionType (RC4 only), which a file from before it keeps to.
    {.key = ProtectionCipher,
     .kind = OptionKind::ListWithBoolSeed,
     .field = field<&O::protectionCipher>(),
     .intDefault = 3,
     .count = 4,
     .seedKey = ProtectionType,
     .controls = "CBXEncryption"},
    boolKey("Protection1", permission<0>(), true, "CheckBox1"),
    boolKey("Protection2", permission<1>(), true, "CheckBox2"),
    boolKey("Protection3", permission<2>(), true, "CheckBox3"),
    boolKey("Protection4", permission<3>(), true, "CheckBox4"),
    boolKey("Protection5", permission<4>(), true, "CheckBox5"),
    boolKey("Protection6", permission<5>(), true, "CheckBox6"),
    boolKey("Protection7", permission<6>(), true, "CheckBox7"),
    boolKey("Protection8", permission<7>(), true, "CheckBox8"),
    boolKey(ShowTips, field<&O::showTips>(), true, "CHBTips"),
    boolKey(ScanStart, field<&O::scanStart>(), false, "CHBScanStart"),
    boolKey(DelStart, field<&O::delStart>(), false, "CHBStartupDel"),
    boolKey(EventScanResDelete, field<&O::eventScanResDelete>(), true, "CHBEventScanDel"),
    listKey(EventScanResIndex, field<&O::eventScanResIndex>(), 4, 10, "CBXEventScanRes"),
    listKey(EventScanPDF, field<&O::eventScanPDF>(), 0, 3, "CBXEventScanPDF"),
    boolKey(EventScanPrompt, field<&O::eventScanPrompt>(), true,
            "RBTEventScanPrompt RBTEventScanSave"),
    textKey(EventScanSave, field<&O::eventScanSave>(), "yyyy_mm_dd_x.pdf", "CBXEventScanSave"),
    boolKey(EventScanView, field<&O::eventScanView>(), true, "CHBEventScanView"),
    boolKey(EventScanClose, field<&O::eventScanClose>(), true, "CHBEventScanClose"),
    boolKey(EventEmailResDelete, field<&O::eventEmailResDelete>(), true, "CHBEventEmailDel"),
    listKey(EventEmailResIndex, field<&O::eventEmailResIndex>(), 4, 10, "CBXEventEmailRes"),
    listKey(EventEmailPDF, field<&O::eventEmailPDF>(), 0, 2, "CBXEventEmailPDF"),
    boolKey(EventEmailPrompt, field<&O::eventEmailPrompt>(), false,
            "RBTEventEmailPrompt RBTEventEmailSave"),
    textKey(EventEmailSave, field<&O::eventEmailSave>(), "attach.pdf", "CBXEventEmailSave"),
    textKey(EventEmail, field<&O::eventEmail>(), "", "EditEventEmail"),
    boolKey(EventEmailClose, field<&O::eventEmailClose>(), true, "CHBEventEmailClose"),
    // Read with the default 65535 (every entry), of which the mask keeps the ten entries.
    flagsKey(MenuEnableFlags, field<&O::menuEnableFlags>(), 65535, 0x3FF, "CLBMenu"),
    {.key = MenuEnableFlags2,
     .kind = OptionKind::Integer,
     .field = field<&O::menuEnableFlags2>(),
     .intDefault = 16468,
     .controls = "HotKey1"},
    boolKey(keys::OCR, field<&O::ocr>(), false, "CHBOCR"),
    textKey(OCRLanguage, field<&O::ocrLanguage>(), "eng", "CBXOCRLang"),
    // A tick: 0 and 1 are the values there are.
    boolKey(keys::MonoCompression, field<&O::monoCompression>(), false, "CHBJBIG2"),
    boolKey(keys::DoubleFeedDetection, field<&O::doubleFeedDetection>(), true, "CHBDoubleFeed"),
    boolKey(keys::AutoRotate, field<&O::autoRotate>(), false, "CHBAutoRotate"),
    boolKey(keys::Deskew, field<&O::deskew>(), false, "CHBDeskew"),
};

// The bounds that every custom crop side is clamped to, on load and on save.
constexpr double kMinInches = 0.1;
constexpr double kMaxInches = 25.0;

// A list choice: a value outside the list's count means no choice (-1).
int listIndex(int value, int count) {
    // listIndex(6, 12) gives 6; listIndex(12, 12) and listIndex(-3, 12) give -1.
    return (value >= 0 && value < count) ? value : -1;
}

std::string withoutTrailingSlash(std::string path) {
    // A lone "/" stays: "///" becomes "/", and "/home/a/" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The value a key holds when nothing is stored. Without a program folder the output folder
// stays empty.
void setDefault(const OptionKey& k, Options& o, const std::string* programFolder) {
    switch (k.kind) {
    case OptionKind::Inches:
        k.field.setFloat(o, k.floatDefault);
        break;
    case OptionKind::Text:
        // textDefaultOf is called each time, so PDFAuthor takes the login's full name as it is at
        // that moment.
        k.field.setText(o, k.textDefaultOf ? k.textDefaultOf() : k.textDefault);
        break;
    case OptionKind::Folder:
        k.field.setText(o, programFolder ? defaultOutputFolder(*programFolder) : std::string());
        break;
    case OptionKind::Password:
        k.field.setText(o, {});
        k.undeciphered.setText(o, {});
        k.problem.setText(o, {});
        break;
    case OptionKind::Flags:
        // PageFlags: 4 & 7 stays 4.
        k.field.setInt(o, k.intDefault & k.mask);
        break;
    default:
        k.field.setInt(o, k.intDefault);
        break;
    }
}

// Each read passes a default, so a missing key gives the same value that setDefault would, apart
// from the page size, the crop sizes and the folder.
void load(const OptionKey& k, const SettingsFile& f, const std::string& p, Options& o) {
    switch (k.kind) {
    case OptionKind::Bool:
        k.field.setInt(o, f.ReadBool(p, k.key, k.intDefault != 0));
        break;
    case OptionKind::Integer:
        k.field.setInt(o, f.ReadInteger(p, k.key, k.intDefault));
        break;
    case OptionKind::Flags:
        k.field.setInt(o, f.ReadInteger(p, k.key, k.intDefault) & k.mask);
        break;
    case OptionKind::Range:
        // ScanDitherThreshold stored as 120 reads as 95, stored as 30 reads as 50.
        k.field.setInt(o, std::clamp(f.ReadInteger(p, k.key, k.intDefault), k.low, k.high));
        break;
    case OptionKind::List:
    case OptionKind::Radio:
        // JPegQualityIndex stored as 12 (its count) reads as -1, which jpegQuality() turns into
        // 70.
        k.field.setInt(o, listIndex(f.ReadInteger(p, k.key, k.intDefault), k.count));
        break;
    case OptionKind::PageSize: {
        // Nothing stored: the desktop's paper, looked up now rather than saved as a default, so
        // that the page size follows the desktop until the user chooses one.
        if (!f.KeyExists(p, k.key)) {
            k.field.setInt(o, int(desktopPageSize()));
            break;
        }
        const int stored = f.ReadInteger(p, k.key, 0);
        // Any stored value other than 0 or 1 reads as A4.
        k.field.setInt(o, int(stored == 0 || stored == 1 ? PageSize::Letter : PageSize::A4));
        break;
    }
    case OptionKind::Inches: {
        // Nothing stored: the custom crop starts as the desktop's paper, as the page size does.
        double paper = k.floatDefault;
        // Only the seed key in the quick-scan section is checked; when it is missing and the
        // desktop paper is A4, the fallback becomes 210 by 297 mm in inches, about 8.27 by 11.69.
        if (!f.KeyExists(keys::QuickScanSection, k.seedKey) && desktopPageSize() == PageSize::A4)
            paper = std::string_view(k.key) == keys::QuickScanWidth ? 210 / 25.4 : 297 / 25.4;
        const double seed = f.ReadFloat(keys::QuickScanSection, k.seedKey, paper);
        // The key in section p comes first, then the seed in the quick-scan section, then the
        // paper; the result is clamped to 0.1..25.
        k.field.setFloat(o, std::clamp(f.ReadFloat(p, k.key, seed), kMinInches, kMaxInches));
        break;
    }
    case OptionKind::Text:
        k.field.setText(
            o, f.ReadString(p, k.key, k.textDefaultOf ? k.textDefaultOf() : k.textDefault));
        break;
    case OptionKind::Folder:
        // The default passed is the folder that defaultOptions already put in o, which is why
        // loadOptions starts from defaultOptions.
        k.field.setText(o, withoutTrailingSlash(f.ReadString(p, k.key, k.field.getText(o))));
        break;
    case OptionKind::ListWithBoolSeed: {
        // A stored index in range wins; else the older bool key gives 1 for true and 0 for false;
        // else intDefault (3). A file holding only ProtectionType=0 gives cipher 0.
        const int stored =
            f.KeyExists(p, k.key) ? listIndex(f.ReadInteger(p, k.key, -1), k.count) : -1;
        if (stored >= 0)
            k.field.setInt(o, stored);
        else if (f.KeyExists(p, k.seedKey))
            k.field.setInt(o, f.ReadBool(p, k.seedKey, true) ? 1 : 0);
        else
            k.field.setInt(o, k.intDefault);
        break;
    }
    case OptionKind::Password: {
        // A stored password that cannot be had reads as empty and is kept as stored.
        StoredSecret s = readSecret(f, p, k.key, k.what);
        k.field.setText(o, s.plain);
        // The stored text is kept only when reading failed; storedPassword then writes it back
        // unchanged.
        k.undeciphered.setText(o, s.ok() ? std::string() : s.stored);
        k.problem.setText(o, s.problem);
        break;
    }
    }
}

// The text a password key is to hold: kept as stored while no new password was typed over one
// that could not be had, else what storeSecret gives (the keyring written first).
std::string storedPassword(const OptionKey& k, SettingsFile& f, const std::string& p,
                           const Options& o) {
    const std::string& password = k.field.getText(o);
    const std::string& undeciphered = k.undeciphered.getText(o);
    // Example: the keyring was locked at load and the user typed nothing, so the stored text goes
    // back to the file as it was read.
    if (password.empty() && !undeciphered.empty())
        return undeciphered;
    return storeSecret(f, p, k.key, password);
}

// `passwords`: the password keys' texts, in table order.
void save(const OptionKey& k, SettingsFile& f, const std::string& p, const Options& o,
          std::vector<std::string>::const_iterator& passwords) {
    // A key whose writtenWhen answers false is not written at all, so its old value stays in the
    // file.
    if (k.writtenWhen && !k.writtenWhen(o))
        return;
    switch (k.kind) {
    case OptionKind::Bool:
        f.WriteBool(p, k.key, k.field.getInt(o) != 0);
        break;
    case OptionKind::Integer:
    case OptionKind::List:
        f.WriteInteger(p, k.key, k.field.getInt(o));
        break;
    case OptionKind::ListWithBoolSeed: {
        // Clamped to 0..count-1, so -1 writes index 0; the older bool key is written beside it,
        // true for every cipher but 0.
        const int v = std::clamp(k.field.getInt(o), 0, k.count - 1);
        f.WriteBool(p, k.seedKey, v != 0);
        f.WriteInteger(p, k.key, v);
        break;
    }
    case OptionKind::Flags:
        f.WriteInteger(p, k.key, k.field.getInt(o) & k.mask);
        break;
    case OptionKind::Range:
        f.WriteInteger(p, k.key, std::clamp(k.field.getInt(o), k.low, k.high));
        break;
    case OptionKind::Radio: {
        // A radio group with no choice writes the value its "otherwise" case stands for.
        const int v = k.field.getInt(o);
        // bookmarks at -1 writes 2; quickScanCrop at -1 writes 0.
        f.WriteInteger(p, k.key, v >= 0 && v < k.count ? v : k.otherwise);
        break;
    }
    case OptionKind::PageSize:
        // Writes the enum's int plus one; load maps 0 and 1 to Letter and every other value to A4.
        f.WriteInteger(p, k.key, k.field.getInt(o) + 1);
        break;
    case OptionKind::Inches:
        f.WriteFloat(p, k.key, std::clamp(k.field.getFloat(o), kMinInches, kMaxInches));
        break;
    case OptionKind::Text:
        f.WriteString(p, k.key, k.field.getText(o));
        break;
    case OptionKind::Folder:
        f.WriteString(p, k.key, withoutTrailingSlash(k.field.getText(o)));
        break;
    case OptionKind::Password:
        // Takes the texts in table order; saveOptions filled passwords with one text per Password
        // key in that same order, so each key gets its own.
        f.WriteString(p, k.key, *passwords++);
        break;
    }
}

} // namespace

// protectionKey(1) gives "Protection1", the name the table's first permission key uses.
std::string protectionKey(int i) {
    return "Protection" + std::to_string(i);
}
std::string recentFileKey(int i) {
    return "File" + std::to_string(i);
}

std::span<const OptionKey> optionTable() {
    return kTable;
}

// Every key gets its default; nullptr leaves the output folder empty, and PDFAuthor runs
// LoginFullName here.
Options::Options() {
    for (const OptionKey& k : kTable)
        setDefault(k, *this, nullptr);
}

int Options::jpegQuality() const {
    // Index 0 gives 100, 6 gives 70 and 11 gives 45; -1 or any index out of range gives 70.
    return (jpegQualityIndex >= 0 && jpegQualityIndex <= 11) ? 100 - 5 * jpegQualityIndex : 70;
}

Options defaultOptions(const std::string& programFolder) {
    // Only Folder keys are set again here, now with the program folder; every other default comes
    // from the constructor.
    Options o;
    for (const OptionKey& k : kTable)
        if (k.kind == OptionKind::Folder)
            setDefault(k, o, &programFolder);
    return o;
}

Options loadOptions(const SettingsFile& f, const std::string& p, const std::string& programFolder) {
    // Starting from the defaults matters: the Folder case of load reads its default from o.
    Options o = defaultOptions(programFolder);
    for (const OptionKey& k : kTable)
        load(k, f, p, o);
    return o;
}

void saveOptions(SettingsFile& f, const std::string& p, const Options& o) {
    // The keyring first: when it refuses, no option has changed in the file.
    std::vector<std::string> passwords;
    try {
        // The account passwords from before the keyring go there at the first save that can.
        moveSecretsToKeyring(f);
        // storedPassword may write to the keyring, so a SecretError from any key stops the save
        // before the file is touched.
        for (const OptionKey& k : kTable)
            if (k.kind == OptionKind::Password)
                passwords.push_back(storedPassword(k, f, p, o));
    } catch (const SecretError& e) {
        throw SecretError(std::string("The options were not saved. ") + e.what());
    }
    // Only after every password has its text does writing start; next moves forward as save meets
    // each Password key.
    auto next = std::cbegin(passwords);
    for (const OptionKey& k : kTable)
        save(k, f, p, o, next);
}

ScannerChoice loadScannerChoice(const SettingsFile& f, const std::string& p) {
    ScannerChoice c;
    // Missing keys give 200, colour, ADF and quick scan on, duplex off and an empty scanner name.
    c.resolution = f.ReadInteger(p, keys::ScannerRes, 200);
    c.color = f.ReadBool(p, keys::ScannerColor, true);
    c.adf = f.ReadBool(p, keys::ScannerADF, true);
    c.duplex = f.ReadBool(p, keys::ScanDuplex, false);
    c.quickScan = f.ReadBool(p, keys::ScannerQuickScan, true);
    c.name = f.ReadString(p, keys::ScannerName, "");
    return c;
}

// Writes the same six keys that loadScannerChoice reads, each with the same default-free value.
void saveScannerChoice(SettingsFile& f, const std::string& p, const ScannerChoice& c) {
    f.WriteInteger(p, keys::ScannerRes, c.resolution);
    f.WriteBool(p, keys::ScannerColor, c.color);
    f.WriteBool(p, keys::ScannerADF, c.adf);
    f.WriteBool(p, keys::ScannerQuickScan, c.quickScan);
    f.WriteBool(p, keys::ScanDuplex, c.duplex);
    f.WriteString(p, keys::ScannerName, c.name);
}

FormGeometry loadFormGeometry(const SettingsFile& f, const ScreenArea& screen) {
    const FormGeometry designed;
    FormGeometry g;
    // Missing sizes take the larger of the designed size and three fifths of the screen: on a
    // 1920-pixel screen that is at least 1152.
    g.width = f.ReadInteger(keys::FormSection, keys::FormWidth,
                            std::max(designed.width, screen.width * 3 / 5));
    g.height = f.ReadInteger(keys::FormSection, keys::FormHeight,
                             std::max(designed.height, screen.height * 3 / 5));
    // The window is centred with the width just read, stored or not: with width 1152 on a
    // 1920-pixel screen at left 0, left becomes 384, by integer division.
    g.left = f.ReadInteger(keys::FormSection, keys::FormLeft,
                           screen.left + (screen.width - g.width) / 2);
    g.top = f.ReadInteger(keys::FormSection, keys::FormTop,
                          screen.top + (screen.height - g.height) / 2);
    return g;
}

void saveFormGeometry(SettingsFile& f, const FormGeometry& g) {
    // All four values are written, so the next load finds every key and computes no default.
    f.WriteInteger(keys::FormSection, keys::FormWidth, g.width);
    f.WriteInteger(keys::FormSection, keys::FormHeight, g.height);
    f.WriteInteger(keys::FormSection, keys::FormLeft, g.left);
    f.WriteInteger(keys::FormSection, keys::FormTop, g.top);
}

} // namespace qbx::settings

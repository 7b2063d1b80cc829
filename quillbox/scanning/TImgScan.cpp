/*
 * Implements the image-scan control used by the third scan way, plus the folder its files go to.
 * TImgScan is set up through its setters, opened, and StartScan runs a TWAIN session through
 * runDefaultSourceSession, writing each transferred image as a new numbered bitmap file and
 * recording its path. The setters accept only bitmap files written to files, and StartScan checks
 * again that the scanner is open and a pattern is set. scanFileFolder, ensureScanFileFolder and
 * listScanFiles pick, create and read back that folder, listing the files in natural order for
 * import.
 */
#include "quillbox/scanning/TImgScan.h"

#include "quillbox/common/Error.h"
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/TwainKit.h"
#include "quillbox/settings/SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qbx::scanning {

namespace {

std::string defaultFolder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    // Falls back to /tmp when the system's temporary folder cannot be found.
    if (ec || tmp.empty())
        tmp = "/tmp";
    // The user id in the name gives each user a folder of their own inside a shared temporary
    // folder.
    return (tmp / ("quillbox-scan-" + std::to_string(::getuid()))).string();
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Natural order: runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            // Both strings are at a digit run: the runs are compared as numbers, so "qbx2" beats
            // "qbx10" because one digit is shorter than two.
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            std::string da = a.substr(i, ie - i), db = b.substr(j, je - j);
            // find_first_not_of gives npos for an all-zero run; min turns that into erasing
            // everything, so "000" and "0" both become "".
            da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
            db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
            // Without leading zeros a shorter run is the smaller number; equal lengths compare as
            // text, which then matches numeric order.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            // Equal values with different padding ("007" and "7") count as equal, and the
            // comparison goes on after both runs.
            i = ie;
            j = je;
            continue;
        }
        // All other characters compare without letter case.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // When one string runs out, the one with fewer characters left is smaller, so "qbx" sorts
    // before "qbx1"; names differing only in case are equivalent.
    return a.size() - i < b.size() - j;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            // A high surrogate followed by a low one becomes one code point: 0xD800 0xDC00 gives
            // 0x10000, encoded in four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        // A surrogate without its partner is encoded as a three-byte sequence of its own value.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::string scanFileFolder(const settings::SettingsFile& file, const std::string& profile) {
    std::string folder = file.ReadString(profile, ScanFileFolderKey, "");
    // An empty or missing setting uses this user's default folder.
    if (folder.empty())
        folder = defaultFolder();
    // Trailing slashes are trimmed but a lone "/" stays: "/scans//" becomes "/scans".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void ensureScanFileFolder(const std::string& folder) {
    std::error_code ec;
    // An existing directory is accepted as it is, whatever its mode.
    if (fs::is_directory(folder, ec))
        return;
    if (folder == defaultFolder()) {
        // The default folder is made with one mkdir at mode 0700, owner only; if mkdir fails
        // because the directory appeared meanwhile, the second check still accepts it.
        if (::mkdir(folder.c_str(), 0700) == 0 || fs::is_directory(folder, ec))
            return;
    } else if (fs::create_directories(folder, ec); !ec) {
        return;
    }
    throw qbx::Error("Cannot create the scan folder " + folder);
}

std::vector<std::string> listScanFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The walk stops at the first error, an unreadable folder included, and returns what it found
    // so far, possibly nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so links to files are skipped by the second test.
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const std::string name = it->path().filename().string();
        const std::string l = lower(name);
        // At least seven characters, "qbx" plus ".bmp"; the lowered copy lets "QBX1.BMP" match
        // while the original name is kept.
        if (l.size() >= 7 && l.rfind("qbx", 0) == 0 && l.substr(l.size() - 4) == ".bmp")
            names.push_back(name);
    }
    // Names are sorted before the folder is joined on, so digits in the folder path play no part
    // in the order.
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> paths;
    for (const auto& n : names)
        paths.push_back((fs::path(folder) / n).string());
    return paths;
}

TImgScan::TImgScan(TScanner& scanner) : scanner_(scanner) {}

TImgScan::~TImgScan() = default;

int TImgScan::ScannerAvailable() {
    scanner_.OpenManager();
    // OpenManager may throw first; otherwise 1 when the manager lists at least one source.
    return scanner_.SourceNames().empty() ? 0 : 1;
}

void TImgScan::setFileType(int type) {
    if (type != FileTypeBmp)
        throw qbx::Error("The image-scan control writes bitmap files only");
    // A rejected value throws and leaves the earlier setting in place.
    fileType_ = type;
}

void TImgScan::setScanTo(int target) {
    if (target != ScanToFiles)
        throw qbx::Error("The image-scan control scans to files only");
    scanTo_ = target;
}

void TImgScan::setImage(const std::u16string& pattern) {
    // The pattern arrives as UTF-16 and is kept as UTF-8, the form used for file paths here.
    pattern_ = toUtf8(pattern);
}

void TImgScan::setShowSetupBeforeScan(bool show) {
    showSetup_ = show;
}

void TImgScan::OpenScanner() {
    if (ScannerAvailable() == 0)
        throw ENoSourceError("No scanner is available");
    // open_ is set only after a source was found.
    open_ = true;
}

std::string TImgScan::nextFileName() const {
    std::string head = pattern_, tail;
    // The pattern splits at its first "*": "/s/qbx*p" gives "/s/qbx0001p.bmp", and "/s/qbx"
    // without one gives "/s/qbx0001.bmp".
    if (const auto star = pattern_.find('*'); star != std::string::npos) {
        head = pattern_.substr(0, star);
        tail = pattern_.substr(star + 1);
    }
    for (int n = 1;; ++n) {
        char number[16];
        // At least four digits, zero-padded; from 10000 on the number simply grows longer.
        std::snprintf(number, sizeof number, "%04d", n);
        const std::string path = head + number + tail + ".bmp";
        std::error_code ec;
        // symlink_status sees a link itself, so even a dangling link counts as a taken name and is
        // never written through.
        if (!fs::exists(fs::symlink_status(path, ec)))
            return path;
    }
}

void TImgScan::StartScan() {
    if (!open_)
        throw qbx::Error("The scanner is not open");
    if (fileType_ != FileTypeBmp || scanTo_ != ScanToFiles || pattern_.empty())
        throw qbx::Error("The image-scan control has no file to scan to");
    // Cleared per scan so writtenFiles holds only this scan's pages; after a throw it keeps those
    // written before.
    written_.clear();
    const auto write = [this](void*, TW_HANDLE image, TW_UINT16, bool, TW_UINT16) {
        // Each page asks for the next free name right before writing, so pages of one scan get
        // 0001, 0002 and so on.
        const std::string path = nextFileName();
        writeDibAsBmp(image, path);
        written_.push_back(path);
    };
    // The lambda captures this, so no context pointer is passed.
    runDefaultSourceSession(scanner_, showSetup_, write, nullptr);
}

void TImgScan::CloseScanner() {
    // Only the flag is cleared; the manager stays loaded in the TScanner.
    open_ = false;
}

} // namespace qbx::scanning

#pragma once
// The image-scan control behind the "Kodak Imgscan" scan type: it scans through the process's
// TWAIN client (and so through SANE) and writes every page as a Windows bitmap file named from
// its Image pattern. Methods and properties carry the control's dispatch ids.

#include "quillbox/scanning/TScanner.h"

#include <string>
#include <vector>

namespace qbx::settings {
class SettingsFile;
}

namespace qbx::scanning {

// The folder the control writes its bitmap files into ("ScanFileFolder" in the profile section).
// Default: a folder of this user's own inside the system's temporary folder, so that files
// other users place in the shared folder are never imported, nor written through.
inline constexpr const char* ScanFileFolderKey = "ScanFileFolder";
std::string scanFileFolder(const settings::SettingsFile& file, const std::string& profile);
// Creates the folder (owner-only when it is the default one) if it does not exist; throws
// qbx::Error when it cannot.
void ensureScanFileFolder(const std::string& folder);

// The control's scan files in `folder`: names starting "qbx" and ending ".bmp" (letter case
// ignored), plain files only, in natural order (qbx2 before qbx10). Full paths.
std::vector<std::string> listScanFiles(const std::string& folder);

class TImgScan {
public:
    enum DispId {
        DispImage = 1,
        DispFileType = 9,
        DispScanTo = 14,
        DispShowSetupBeforeScan = 16,
        DispOpenScanner = 100,
        DispStartScan = 102,
        DispCloseScanner = 103,
        DispScannerAvailable = 104,
    };
    static constexpr int FileTypeBmp = 3;
    static constexpr int ScanToFiles = 4;

    explicit TImgScan(TScanner& scanner);
    ~TImgScan();

    // 104: non-zero when a scanner can be used. Throws when the scanner software is missing.
    int ScannerAvailable();

    // 9, 14, 1, 16. Only bitmap files (3) written to files (4) are supported; the Image pattern
    // is a path whose "*" is replaced by a page number (a pattern without one gets it appended).
    void setFileType(int type);
    void setScanTo(int target);
    void setImage(const std::u16string& pattern);
    void setShowSetupBeforeScan(bool show);

    // 100, 102, 103. StartScan shows the setup dialog (the source's own) when asked, then writes
    // one file per page, each under a name no file has yet. Throws on failure; files written
    // before it stay.
    void OpenScanner();
    void StartScan();
    void CloseScanner();

    // Files written by the last StartScan.
    const std::vector<std::string>& writtenFiles() const { return written_; }

private:
    std::string nextFileName() const;

    TScanner& scanner_;
    int fileType_ = 0;
    int scanTo_ = 0;
    std::string pattern_;
    bool showSetup_ = false;
    bool open_ = false;
    std::vector<std::string> written_;
};

} // namespace qbx::scanning

// quillbox-cli check: the marks the feed check left on the pages of a folder, or (--compute)
// the checks run afresh over its pages.
#include "Command.h"

#include "quillbox/common/Module.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/imaging/BlankCheck.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageCheck.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/ocr/PageGeometry.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageMark.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

namespace qbx::cli {
namespace {

// Skews from which a page is reported: what shows on a printed line of text.
constexpr double kReportedSkew = 0.2;

// A page's one-bit twin; made in memory from its JPEG when it has none yet (nothing is written:
// a check only reads).
imaging::Image twinOf(const std::string& page) {
    const std::string twin = imaging::twinPath(page);
    if (std::filesystem::exists(twin))
        return imaging::readTiff(twin);
    return imaging::ditherFloydSteinberg(imaging::readJpeg(page));
}

// A page turned from upright, as the check reports it.
const char* turnText(int turned) {
    switch (turned) {
    case 90:
        return "Turned 90\u00B0 clockwise";
    case 180:
        return "Upside down";
    case 270:
        return "Turned 90\u00B0 counter-clockwise";
    default:
        return nullptr;
    }
}

std::string skewText(double degrees) {
    char buf[32];
    const auto [last, ec] =
        std::to_chars(buf, buf + sizeof buf, std::round(std::abs(degrees) * 10) / 10,
                      std::chars_format::fixed, 1);
    return "Skewed " + std::string(buf, ec == std::errc() ? last : buf) + "\u00B0";
}

struct CheckRun {
    std::string dir;        // with trailing '/'
    bool duplex = false;    // repeats only on the same side (front, back, front, back)
    double paperInches = 0; // length of the paper; 0: unknown, no double-feed check
};

// Runs the checks over the pages of `dir` in order and prints one line per finding. A page that
// cannot be read is reported on stderr and makes the run fail.
int compute(const CheckRun& run) {
    int result = kOk;
    bool geometryMissing = false; // the module that turns and straightens pages is not there
    const std::vector<std::string> files = pages::pageFilesIn(run.dir);
    // Signatures of the pages read so far, for the repeat check (blank pages have none).
    std::map<int, std::shared_ptr<const imaging::PageSignature>> signatures;
    for (int i = 0; i < int(files.size()); ++i) {
        const std::string& name = files[std::size_t(i)];
        signatures.erase(i - 3);
        try {
            const imaging::Image twin = twinOf(run.dir + name);
            pages::PageMark mark;
            mark.doubleFeed = imaging::isOverlong(twin.height(), twin.dpiY(), run.paperInches);
            mark.blank = pages::pageLooksBlank(run.dir + name, &twin);
            if (!mark.blank) {
                auto signature = std::make_shared<const imaging::PageSignature>(
                    imaging::makePageSignature(twin));
                for (const int earlier : pages::feedCheckEarlier(i, run.duplex)) {
                    const auto it = signatures.find(earlier);
                    if (it != signatures.end() && imaging::looksRepeated(*signature, *it->second)) {
                        mark.repeatOf = run.dir + files[std::size_t(earlier)];
                        break;
                    }
                }
                signatures[i] = std::move(signature);
            }
            if (!mark.empty())
                std::cout << pages::markLine(pages::folderMark(files, name, mark)) << "\n";
            if (!mark.blank && !geometryMissing) {
                try {
                    const ocr::Orientation o = ocr::checkOrientation(twin);
                    if (const char* text = o.sure ? turnText(o.turned) : nullptr)
                        std::cout << name << ": " << text << "\n";
                    const ocr::Skew skew = ocr::measureSkew(twin);
                    if (skew.found && std::abs(skew.degrees) >= kReportedSkew)
                        std::cout << name << ": " << skewText(skew.degrees) << "\n";
                } catch (const ModuleMissing& e) {
                    // The other checks go on; the run says once what it could not do.
                    geometryMissing = true;
                    std::cout.flush();
                    std::cerr << "quillbox-cli check: orientation and skew not checked: "
                              << e.what() << "\n";
                    result = kFailed;
                }
            }
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << name << ": not checked: " << e.what() << "\n";
            result = kFailed;
        }
    }
    return result;
}

int runCheck(const std::vector<std::string>& args) {
    std::string folder;
    bool fresh = false;
    CheckRun run;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--compute") {
            fresh = true;
            continue;
        }
        if (a == "--duplex") {
            run.duplex = true;
            continue;
        }
        if (a == "--paper") {
            const std::string v = i + 1 < args.size() ? args[++i] : "";
            if (v == "A4" || v == "a4")
                run.paperInches = pages::kA4Paper.height;
            else if (v == "Letter" || v == "letter")
                run.paperInches = pages::kLetterPaper.height;
            else if (v == "Legal" || v == "legal")
                run.paperInches = pages::kLegalPaper.height;
            else
                throw UsageError{"--paper takes A4, Letter or Legal"};
            continue;
        }
        if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'"};
        if (!folder.empty())
            throw UsageError{"only one folder, please ('" + a + "')"};
        folder = a;
    }
    if (folder.empty())
        throw UsageError{"missing the folder of the pages"};
    if (!fresh && (run.duplex || run.paperInches > 0))
        throw UsageError{"--duplex and --paper go with --compute"};
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("No folder " + folder);
    run.dir = withTrailingSlash(folder);
    if (fresh)
        return compute(run);
    for (const pages::FolderMark& m : pages::folderMarks(run.dir))
        std::cout << pages::markLine(m) << "\n";
    return kOk;
}

const Registration reg{
    {"check", "check [--compute [--duplex] [--paper A4|Letter|Legal]] DIR",
     "print the pages of DIR marked by the feed check, one a line in page order:\n"
     "      \"imgNNNN.jpg: Possible repeat of page N (imgMMMM.jpg)\", \"...: Possible double "
     "feed\",\n      \"...: Possible blank page\"; nothing when no page is marked.\n"
     "      --compute: check the pages afresh instead, in page order, nothing written: repeats\n"
     "      of the page before and the one two back (--duplex: the one two back only), double\n"
     "      feeds when --paper names the paper, blank pages, pages turned (\"...: Upside down\",\n"
     "      \"...: Turned 90\u00B0 clockwise\", \"...: Turned 90\u00B0 counter-clockwise\") and "
     "skewed\n      (\"...: Skewed 1.8\u00B0\"); exit 1 when a page cannot be read",
     runCheck}};

} // namespace
} // namespace qbx::cli

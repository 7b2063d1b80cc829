// quillbox-cli scan: one quickscan session through TScanner; every image becomes a page file.
#include "Command.h"
#include "Temporaries.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/DibImage.h"
#include "quillbox/scanning/TScanner.h"
#include "quillbox/settings/DesktopPaper.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <strings.h>

namespace qbx::cli {
namespace {

namespace fs = std::filesystem;

// The JPEG quality the program uses when no quality is chosen.
constexpr int kQuality = 70;

struct ScanJob {
    std::string folder; // with trailing '/'
    bool raw = false;   // the DIB as a bitmap file instead of a page file pair
    int pages = 0;
    int lastNumber = 0;     // numbers up to this one are taken
    bool feeder = false;    // feeder pages are measured against their paper
    bool duplex = false;    // front, back, front, back: repeats are looked for on the same side
    double paperHeight = 0; // inches: the paper the scanner was asked for
    pages::FeedGuard guard; // repeats of the page before, or the one before that
};

// Compares a new page with the pages before it in the folder (feedCheckEarlier) and with its
// paper; a mark is kept in the folder's pages.ini and printed.
void checkPage(ScanJob& job, const std::string& name, int deliveredHeight, int yDpi) {
    const auto files = pages::pageFilesIn(job.folder);
    const auto at = std::find(files.begin(), files.end(), name);
    std::vector<std::string> earlier;
    for (const int i : pages::feedCheckEarlier(static_cast<int>(at - files.begin()), job.duplex))
        earlier.push_back(job.folder + files[static_cast<std::size_t>(i)]);
    // A flatbed delivers its whole glass: only feeder pages are measured, against the paper the
    // scanner took as its area, else against Legal.
    const auto& scanner = scanning::TheScanner();
    const double paper =
        job.feeder ? pages::feedCheckInches(scanner.PaperAreaSet() ? job.paperHeight : 0.0) : 0.0;
    const pages::PageMark mark =
        job.guard.check(job.folder + name, earlier, deliveredHeight, yDpi, paper);
    if (mark.empty())
        return;
    try {
        pages::storeMark(job.folder, name, mark);
    } catch (const std::exception& e) {
        // The scan goes on; the mark is still printed.
        std::cerr << "quillbox-cli scan: the mark of " << name << " could not be kept: " << e.what()
                  << std::endl;
    }
    std::cout << pages::markLine(pages::folderMark(files, name, mark)) << std::endl;
}

std::string pageName(int n, const char* ext) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "img%04d%s", n, ext);
    return buf;
}

// The next page number from `from` on whose files (and set-aside copies) are all free.
int nextFreeNumber(const std::string& folder, int from) {
    for (int n = from;; ++n) {
        bool taken = false;
        for (const char* ext : {".jpg", ".jpg.old", ".tif", ".bmp"})
            taken = taken || fs::exists(folder + pageName(n, ext));
        if (!taken)
            return n;
    }
}

void storePage(void* context, TW_HANDLE dib, TW_UINT16 xRes, bool, TW_UINT16 yRes) {
    auto& job = *static_cast<ScanJob*>(context);
    const auto info = scanning::readDibInfo(dib);
    std::string name;
    bool check = false;
    if (job.raw) {
        const int number = nextFreeNumber(job.folder, job.lastNumber + 1);
        job.lastNumber = number;
        name = pageName(number, ".bmp");
        scanning::writeDibAsBmp(dib, job.folder + name);
    } else {
        imaging::Image image = scanning::imageFromDib(dib);
        image.setDpi(xRes, yRes);
        // Another scan into the same folder may take numbers meanwhile: never over its pages.
        const std::string path = pages::writeNewPage(job.folder, [&](const std::string& p) {
            imaging::SavePageImage(image, p, kQuality, {}, {}, imaging::Existing::Keep);
        });
        name = fs::path(path).filename().string();
        check = true;
    }
    ++job.pages;
    std::cout << name << " " << info.width << "x" << info.height << " " << info.bitCount << "-bit "
              << xRes;
    if (yRes != xRes)
        std::cout << "x" << yRes;
    std::cout << " dpi" << std::endl;
    if (check)
        checkPage(job, name, info.height, yRes);
}

int parseResolution(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 9600)
        throw UsageError{"--resolution wants a number of dots per inch from 1 to 9600, not '" +
                         text + "'"};
    return value;
}

int runScan(const std::vector<std::string>& args) {
    std::string source, folder;
    int resolution = 200;
    bool mono = false, adf = false, duplex = false, raw = false, doubleFeed = true;
    // The desktop's paper until --paper names one.
    pages::Paper paper = settings::desktopPageSize() == settings::PageSize::A4
                             ? pages::kA4Paper
                             : pages::kLetterPaper;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--source")
            source = value();
        else if (a == "--resolution")
            resolution = parseResolution(value());
        else if (a == "--mono")
            mono = true;
        else if (a == "--adf")
            adf = true;
        else if (a == "--duplex")
            adf = duplex = true;
        else if (a == "--raw")
            raw = true;
        else if (a == "--no-double-feed")
            doubleFeed = false;
        else if (a == "--paper") {
            const std::string& v = value();
            if (v == "Letter" || v == "letter")
                paper = pages::kLetterPaper;
            else if (v == "A4" || v == "a4")
                paper = pages::kA4Paper;
            else
                throw UsageError{"--paper takes Letter or A4"};
        } else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'"};
        else if (folder.empty())
            folder = a;
        else
            throw UsageError{"only one folder, please ('" + a + "')"};
    }
    if (folder.empty())
        throw UsageError{"missing the folder for the pages"};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw std::runtime_error("Cannot create the folder " + folder);
    writesInto(folder);

    // Every page is a fresh multi-megabyte block; keep freed ones in the heap for the next page
    // instead of returning them to the kernel and faulting new memory in again.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    auto& scanner = scanning::TheScanner();
    scanner.OpenManager();
    if (!source.empty()) {
        const auto names = scanner.SourceNames();
        int found = -1;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (strcasecmp(names[i].c_str(), source.c_str()) == 0)
                found = static_cast<int>(i);
        if (found < 0)
            throw std::runtime_error("No scanner named \"" + source +
                                     "\" (see quillbox-cli sources)");
        scanner.SelectSource(found);
    }
    ScanJob job;
    job.folder = withTrailingSlash(folder);
    job.raw = raw;
    job.feeder = adf;
    job.duplex = duplex;
    job.paperHeight = paper.height;
    scanner.SetProductName("Quillbox");
    scanner.ShowUI = false;
    scanner.ImageType = mono ? scanning::TImageType::Mono : scanning::TImageType::Color;
    scanner.UseFeeder = adf;
    scanner.Duplex = duplex;
    // A feeder is asked for the paper's area, not its whole length.
    scanner.PaperWidth = paper.width;
    scanner.PaperHeight = paper.height;
    scanner.XResolution = scanner.YResolution = static_cast<TW_UINT16>(resolution);
    scanner.DoubleFeedDetection = doubleFeed;
    // Nobody to ask whether to go on: a jam or double feed ends the run, its pages stay.
    scanner.OnFeedStopped = nullptr;
    try {
        scanner.RunSession(false, &storePage, &job);
    } catch (const scanning::EPaperJam& e) {
        scanner.CloseManager();
        const bool doubleFed = e.condition() == TWCC_PAPERDOUBLEFEED;
        std::cerr << "quillbox-cli scan: " << (doubleFed ? "double feed" : "paper jam") << " after "
                  << job.pages << (job.pages == 1 ? " page" : " pages")
                  << "; the pages scanned before it are kept\n";
        return kFeedStopped;
    }
    scanner.CloseManager();
    return kOk;
}

const Registration reg{
    {"scan",
     "scan [--source NAME] [--resolution N] [--mono] [--adf|--duplex [--paper Letter|A4]] "
     "[--no-double-feed] [--raw] DIR",
     "scan without the scanner's dialog; each page becomes imgNNNN.jpg + .tif in DIR (--raw: the\n"
     "      scanner's image as imgNNNN.bmp); --duplex scans both sides of each sheet through the\n"
     "      feeder (front, back, front, back; a scanner that cannot is an error before the first\n"
     "      sheet, exit status 1); a feeder scan asks the scanner for the paper's area\n"
     "      (--paper, default the desktop's: PAPERSIZE, the locale, /etc/papersize, else A4),\n"
     "      switches the scanner's double-feed detection on unless --no-double-feed, and stops\n"
     "      at a jam (exit status 3). A page that repeats one of the two pages before it (with\n"
     "      --duplex: the page two back, the same side of the sheet before), or a\n"
     "      feeder page more than 5 % longer than its paper (Legal when the scanner cannot be\n"
     "      told an area), is marked: the mark is printed as the page arrives and kept for\n"
     "      \"check\"",
     runScan}};

} // namespace
} // namespace qbx::cli

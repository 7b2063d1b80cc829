#include "quillbox/pdfmaking/PdfBuild.h"

#include "quillbox/imaging/TiffFile.h"
#include "quillbox/ocr/OcrLanguages.h"
#include "quillbox/ocr/PageGeometry.h"
#include "quillbox/ocr/ReadPages.h"
#include "quillbox/pdfmaking/Jbig2Pipeline.h"
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace qbx::pdfmaking {

std::string SeparateFileName(const std::string& outputName, int pageNumber) {
    const std::filesystem::path p(outputName);
    std::string number = std::to_string(pageNumber);
    if (number.size() < 2)
        number.insert(0, 2 - number.size(), '0');
    std::filesystem::path stem = p;
    stem.replace_extension();
    return stem.string() + "_" + number + ".pdf";
}

std::string PasswordProblemText(const std::string& which, const std::string& password, int cipher) {
    const std::string why = pdf::pdfPasswordProblem(password, cipher == pdf::kAes256);
    if (why.empty())
        return {};
    return "The " + which + " password cannot be used: " + why + ".";
}

std::string PasswordsProblemText(const std::string& ownerPassword, const std::string& userPassword,
                                 int cipher) {
    std::string why = PasswordProblemText("owner", ownerPassword, cipher);
    return why.empty() ? PasswordProblemText("user", userPassword, cipher) : why;
}

std::string PasswordReadersWarning(const std::string& ownerPassword,
                                   const std::string& userPassword, int cipher) {
    if (cipher == pdf::kAes256)
        return {};
    for (const std::string* p : {&ownerPassword, &userPassword})
        for (const char c : *p)
            if (c < 0x20 || c > 0x7E)
                return "A password with characters other than plain Latin letters, digits and "
                       "signs does not open an RC4 or AES 128 bit PDF in readers built on "
                       "Poppler (Evince, Okular, pdftoppm). AES 256 bit passwords open alike in "
                       "every reader.";
    return {};
}

std::string MonoTwin(const std::string& jpegFile) {
    return std::filesystem::path(jpegFile).replace_extension(".tif").string();
}

std::string DocumentTitle(const std::vector<BuildPage>& pages, const std::string& fileName) {
    if (!pages.empty()) {
        const std::string& t = pages.front().title;
        const bool pageNumberOnly = t.size() > 5 && t.compare(0, 5, "Page ") == 0 &&
                                    t.find_first_not_of("0123456789", 5) == std::string::npos;
        if (!t.empty() && !pageNumberOnly)
            return t;
    }
    return std::filesystem::path(fileName).stem().string();
}

namespace {

void setUpDocument(pdf::TPDFWriter& w, const BuildOptions& o, size_t pageCount,
                   const std::string& title) {
    const DocumentInfo& i = o.info;
    w.SetInformation(1, i.author);
    w.SetInformation(2, i.title.empty() ? title : i.title);
    w.SetInformation(3, i.subject);
    w.SetInformation(4, i.keywords);
    w.SetInformation(5, i.creator);
    w.SetInformation(6, i.producer);
    // "Hide" only decides how a viewer opens the file: bookmarks are written all the same.
    const bool show = o.bookmarks == Bookmarks::Show ||
                      (o.bookmarks == Bookmarks::ShowIfSeveralPages && pageCount >= 2);
    w.SetPageMode(show ? 1 : 0);
    w.SetOrigin(1);
    w.SetMeasurementUnits(1);
}

bool taken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// `number` is the first " (n)" number tried with keepExistingFiles, then the one used.
void finishFile(pdf::TPDFWriter& w, const BuildOptions& o, const std::string& wanted, int pageCount,
                int& number, BuildResult& result) {
    std::string name = wanted;
    if (o.keepExistingFiles) {
        // The name the file will most likely get, for the print stamp; the save itself takes
        // whichever name is free at that moment.
        while (number < AtomicFile::kMaxNameNumber && taken(numberedName(wanted, number)))
            ++number;
        name = numberedName(wanted, number);
    }
    if (o.beforeFinish)
        o.beforeFinish(w, name, pageCount);
    w.CompressContent();
    if (o.protection.enabled) {
        const auto& a = o.protection.allow;
        const int permissions =
            pdf::TPDFWriter::Permissions(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        if (!w.Encrypt(o.protection.ownerPassword, o.protection.userPassword, o.protection.cipher,
                       permissions))
            throw BuildError(
                "Cannot protect " + name + " (error " + std::to_string(w.LastError()) + ").", name);
    }
    if (o.keepExistingFiles) {
        number = w.SaveUnderFreeName(wanted, number);
        if (number == 0)
            throw BuildError("Cannot write " + name + ": " + w.SaveError(), name);
        name = numberedName(wanted, number);
    } else if (!w.SaveToFile(name)) {
        throw BuildError("Cannot write " + name + ": " + w.SaveError(), name);
    }
    result.files.push_back(name);
    result.lastFile = name;
    if (o.fileSaved)
        o.fileSaved(name, pageCount);
}

std::vector<pdf::TextLayerWord> layerWords(const ocr::PageText& text) {
    std::vector<pdf::TextLayerWord> words;
    words.reserve(text.words.size());
    for (const ocr::Word& w : text.words)
        words.push_back({w.text, double(w.left), double(w.right), w.baseline, w.ascent, w.descent});
    return words;
}

// Twins of skewed pages made straight for a black-and-white PDF, in a folder of their own in the
// temporary folder that goes with the run (the writer reads them when it saves).
class StraightTwins {
public:
    StraightTwins() = default;
    StraightTwins(const StraightTwins&) = delete;
    StraightTwins& operator=(const StraightTwins&) = delete;
    ~StraightTwins() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }

    // The straight twin of `twin`, or "" when it cannot be made (the page is then turned as
    // it is placed instead).
    std::string make(const std::string& twin, double degrees, size_t page) {
        try {
            const imaging::Image straight = ocr::straighten(imaging::readTiff(twin), degrees);
            if (folder_.empty()) {
                std::error_code ec;
                std::string pattern =
                    (std::filesystem::temp_directory_path(ec) / "quillbox-straight-XXXXXX")
                        .string();
                if (ec || !::mkdtemp(pattern.data()))
                    return {};
                folder_ = pattern;
            }
            const std::string path = folder_ + "/page" + std::to_string(page) + ".tif";
            imaging::writeTiffG4(straight, path);
            return path;
        } catch (const std::exception&) {
            return {};
        }
    }

private:
    std::string folder_;
};

bool skewed(const BuildPage& page) {
    return std::isfinite(page.scan.skew) && std::abs(page.scan.skew) >= ocr::kSkewMin;
}

} // namespace

BuildResult BuildPdf(const std::vector<BuildPage>& pages, const BuildOptions& o,
                     const std::string& outputName, const Clock& clock, pdf::RandomSource& random) {
    if (pages.empty())
        throw BuildError("There are no pages to put into a PDF.");
    if (o.protection.enabled) {
        const std::string why = PasswordsProblemText(
            o.protection.ownerPassword, o.protection.userPassword, o.protection.cipher);
        if (!why.empty())
            throw BuildError(why);
    }
    const size_t n = pages.size();
    BuildResult result;
    int nameNumber = 1;

    // The picture of each page in black and white: its twin, made straight when it is skewed.
    StraightTwins straightTwins;
    std::vector<std::string> monoFiles;
    std::vector<bool> straightened(n, false);
    if (o.mono)
        for (size_t j = 0; j < n; ++j) {
            monoFiles.push_back(MonoTwin(pages[j].jpegFile));
            if (!skewed(pages[j]))
                continue;
            if (std::string straight =
                    straightTwins.make(monoFiles.back(), pages[j].scan.skew, j + 1);
                !straight.empty()) {
                monoFiles.back() = std::move(straight);
                straightened[j] = true;
            }
        }

    // The text is read first, on every core; the layout that follows takes little time.
    std::vector<ocr::PageText> texts;
    if (o.ocr.enabled) {
        if (const std::string why = ocr::missingLanguageText(o.ocr.languages); !why.empty())
            throw BuildError(why);
        std::vector<std::string> files;
        for (size_t j = 0; j < n; ++j)
            files.push_back(o.mono ? monoFiles[j] : pages[j].jpegFile);
        ocr::ReadOptions ro;
        ro.languages = o.ocr.languages;
        ro.threads = o.ocr.threads;
        ro.progress = o.pagesRead;
        ro.cancelled = o.cancelled;
        // With empty pages allowed, a picture that cannot be read leaves its page without
        // text here and empty below.
        ro.skipUnreadable = o.emptyPageForUnreadableImage;
        std::optional<std::vector<ocr::PageText>> read;
        try {
            read = ocr::ReadPages(files, ro);
        } catch (const ocr::OcrError& e) {
            throw BuildError(e.what(), e.context());
        }
        if (!read) {
            result.cancelled = true;
            return result;
        }
        texts = std::move(*read);
    }

    // JBIG2 streams of the twins, coded on every core a few pages ahead of the layout; each
    // goes to the scratch file as its page is placed, and the writer copies it from there.
    std::unique_ptr<Jbig2Pipeline> jbig2;
    std::unique_ptr<ScratchFile> scratch;
    if (o.mono && o.jbig2) {
        scratch = std::make_unique<ScratchFile>();
        jbig2 = std::make_unique<Jbig2Pipeline>(monoFiles, o.jbig2Threads);
    }

    pdf::TPDFWriter w(clock, random);
    w.SetPageSize(o.pageSize == PageSize::A4 ? "A4" : "Letter");
    // Each separate file is titled by its own page and name.
    const auto titleOf = [&](size_t j) {
        return o.separateFiles ? DocumentTitle({pages[j - 1]}, SeparateFileName(outputName, int(j)))
                               : DocumentTitle(pages, outputName);
    };
    setUpDocument(w, o, n, titleOf(1));
    if (!o.separateFiles && n > 1)
        w.NewPages(int(n - 1));

    for (size_t j = 1; j <= n; ++j) {
        const BuildPage& page = pages[j - 1];
        const int pageNumber = o.separateFiles ? 1 : int(j);
        w.SelectPage(pageNumber);
        const std::string image = o.mono ? monoFiles[j - 1] : page.jpegFile;
        // A skewed page's colour picture is turned as it is placed, its JPEG data unchanged.
        const double turn = skewed(page) && !straightened[j - 1] ? page.scan.skew : 0;
        std::optional<pdf::FileSegment> coded;
        if (jbig2) {
            // Cancelling is heard until the first file is written: a run either writes its
            // files or none.
            const auto bytes =
                jbig2->take(j - 1, result.files.empty() ? o.cancelled : std::function<bool()>());
            if (!bytes) {
                result.cancelled = true;
                return result;
            }
            if (!bytes->empty())
                coded = scratch->append(*bytes);
        }
        // A page whose image cannot be read stops the run: a PDF silently missing a page
        // (or showing another page's image) would be worse than none.
        if (!PlacePageImage(w, page.scan, image, o.pageSize, o.pageFlags, coded ? &*coded : nullptr,
                            turn)) {
            const std::string reason = w.ImageError();
            if (!o.emptyPageForUnreadableImage)
                throw BuildError("Cannot use the page image " + image + " (page " +
                                 std::to_string(j) + ")" + (reason.empty() ? "" : ": " + reason) +
                                 ".");
            // Layout may already have sized the page for the scan: back to the default size.
            w.SetPageSize(o.pageSize == PageSize::A4 ? "A4" : "Letter");
            result.emptyPages.push_back({int(j), image, reason});
        } else if (!texts.empty()) {
            w.DrawTextLayer(layerWords(texts[j - 1]));
        }
        if (!page.title.empty())
            w.NewOutline(0, page.title, pageNumber, 0);
        if (o.pageDone)
            o.pageDone(int(j), int(n));
        if (o.separateFiles) {
            finishFile(w, o, SeparateFileName(outputName, int(j)), 1, nameNumber, result);
            if (j < n) {
                w.NewDocument();
                setUpDocument(w, o, n, titleOf(j + 1));
            }
        }
    }
    if (!o.separateFiles)
        finishFile(w, o, outputName, int(n), nameNumber, result);
    return result;
}

} // namespace qbx::pdfmaking

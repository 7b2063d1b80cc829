// quillbox-cli pdf: builds a PDF from page files exactly as Make PDF does.
#include "Command.h"
#include "Passwords.h"
#include "Temporaries.h"

#include "quillbox/common/Clock.h"
#include "quillbox/pages/PageSkew.h"
#include "quillbox/pdfmaking/PdfBuild.h"
#include "quillbox/pdfwriter/ImageHeaders.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/settings/DesktopPaper.h"
#include "quillbox/settings/LoginName.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx::cli {
namespace {

using namespace qbx::pdfmaking;

// Splits on commas and drops empty items, so "expand,,shrink," gives {"expand", "shrink"} and an
// empty value gives no items at all.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> items;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// Refuses an output that would replace one of the run's own inputs (a page, its twin, a password
// file), however it is named: through a link, a hard link or another spelling of the path.
void refuseOutputOverInput(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& inputs) {
    // Each output is compared by device and inode, which stat reaches through symbolic links, so a
    // hard link or another spelling of the same path is still caught.
    for (const std::string& out : outputs) {
        struct stat o {};
        // An output that cannot be stat'ed is taken as not existing yet and is skipped.
        if (::stat(out.c_str(), &o) != 0)
            continue; // a new file cannot be an input
        for (const std::string& in : inputs) {
            // An input that cannot be stat'ed is passed over here; scanSizeOf reports unreadable
            // pages later.
            struct stat i {};
            if (::stat(in.c_str(), &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino)
                throw Error("The output " + out + " is the input " + in + "; nothing was written.");
        }
    }
}

// What the page store records for a page file: pixel size and horizontal dots per inch. The
// whole file is checked now, so a page that cannot go into a PDF stops the run before any
// file is written. Only a regular file is opened: a FIFO or a device never holds the run up.
ScanSize scanSizeOf(const std::string& path) {
    // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer; the fstat
    // check below then turns it away before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw Error("Cannot open " + path + ": " + pdf::errorText(errno));
    struct stat st {};
    pdf::JpegCheck check;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        check.problem = "not a regular file";
    else
        check = pdf::inspectJpeg(pdf::FileByteSource(fd, uint64_t(st.st_size)));
    ::close(fd);
    // Without info the run stops here, with the problem text from either the regular-file test or
    // the JPEG check.
    if (!check.info)
        throw Error(path + ": " + check.problem);
    const pdf::JpegInfo& info = *check.info;
    ScanSize s{info.width, info.height, 0, 0};
    // JFIF density unit 1 is dots per inch and 2 is dots per centimetre: 118 per cm becomes
    // lround(299.72) = 300. Any other unit leaves the dpi at 0.
    if (info.densityUnit == 1)
        s.dpi = info.xDensity;
    else if (info.densityUnit == 2)
        s.dpi = int(std::lround(info.xDensity * 2.54));
    return s;
}

int runPdf(const std::vector<std::string>& args) {
    BuildOptions o;
    // Applies when no --page-size is given; a later --page-size overrides it.
    o.pageSize = settings::desktopPageSize(); // until --page-size names one
    // The author Make PDF writes when none is chosen in the options.
    o.info.author = settings::LoginFullName();
    std::string output;
    std::vector<std::string> titles, files, passwordFiles;
    bool passwordGiven = false, strengthGiven = false, cipherGiven = false, allowGiven = false;
    bool ocrLanguageGiven = false;
    // Moves i onto the value so the loop does not read it again as a page file; an option given
    // last throws instead of reading past the end.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw UsageError{args[i] + " needs a value"};
        return args[++i];
    };
    bool deskew = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            output = value(i);
        } else if (a == "--mono") {
            o.mono = true;
        } else if (a == "--jbig2") {
            o.jbig2 = true;
        } else if (a == "--deskew") {
            deskew = true;
        } else if (a == "--page-size") {
            const std::string& v = value(i);
            if (v == "Letter" || v == "letter")
                o.pageSize = PageSize::Letter;
            else if (v == "A4" || v == "a4")
                o.pageSize = PageSize::A4;
            else
                throw UsageError{"--page-size takes Letter or A4"};
        } else if (a == "--fit") {
            // Each --fit starts from no flags, so the last --fit given wins; "--fit none" leaves
            // 0.
            o.pageFlags = 0;
            for (const std::string& f : splitList(value(i))) {
                if (f == "expand")
                    o.pageFlags |= kExpandToBiggerScans;
                else if (f == "shrink")
                    o.pageFlags |= kShrinkToSmallerScans;
                else if (f == "landscape")
                    o.pageFlags |= kAutoLandscape;
                else if (f != "none")
                    throw UsageError{"--fit takes a comma list of expand, shrink, landscape"};
            }
        } else if (a == "--bookmarks") {
            const std::string& v = value(i);
            if (v == "show")
                o.bookmarks = Bookmarks::Show;
            else if (v == "hide")
                o.bookmarks = Bookmarks::Hide;
            else if (v == "auto")
                o.bookmarks = Bookmarks::ShowIfSeveralPages;
            else
                throw UsageError{"--bookmarks takes show, hide or auto"};
        } else if (a == "--title") {
            titles.push_back(value(i));
        } else if (a == "--separate") {
            o.separateFiles = true;
        } else if (a == "--ocr") {
            o.ocr.enabled = true;
        } else if (a == "--ocr-lang") {
            o.ocr.languages = value(i);
            ocrLanguageGiven = true;
        } else if (a == "--protect") {
            o.protection.enabled = true;
        } else if (a == "--owner") {
            o.protection.ownerPassword = passwordFromArgument(value(i), "Owner password");
            passwordGiven = true;
        } else if (a == "--user") {
            o.protection.userPassword = passwordFromArgument(value(i), "User password");
            passwordGiven = true;
        } else if (a == "--owner-file" || a == "--user-file") {
            const std::string& file = value(i);
            (a == "--owner-file" ? o.protection.ownerPassword : o.protection.userPassword) =
                passwordFromFile(file);
            passwordFiles.push_back(file);
            passwordGiven = true;
        } else if (a == "--strength") {
            const std::string& v = value(i);
            if (v != "40" && v != "128")
                throw UsageError{"--strength takes 40 or 128"};
            // "128" selects 128-bit RC4 and "40" selects 40-bit RC4; any other value has already
            // been refused.
            o.protection.cipher = v == "128" ? pdf::kRc4_128 : pdf::kRc4_40;
            strengthGiven = true;
        } else if (a == "--cipher") {
            static const char* names[] = {"rc4-40", "rc4-128", "aes-128", "aes-256"};
            const std::string& v = value(i);
            const auto it = std::find(std::begin(names), std::end(names), v);
            if (it == std::end(names))
                throw UsageError{"--cipher takes rc4-40, rc4-128, aes-128 or aes-256"};
            // The position in names becomes the cipher number, so "aes-128" stores 2; the order of
            // names therefore carries meaning.
            o.protection.cipher = int(it - std::begin(names));
            cipherGiven = true;
        } else if (a == "--allow") {
            static const char* names[] = {"print", "copy",          "modify",   "notes",
                                          "forms", "accessibility", "assemble", "hires"};
            // Only the permissions named in the list are granted, and a later --allow replaces an
            // earlier one; "none" leaves all eight off. The array index follows the order of
            // names.
            o.protection.allow.fill(false);
            for (const std::string& p : splitList(value(i))) {
                const auto it = std::find(std::begin(names), std::end(names), p);
                if (it != std::end(names))
                    o.protection.allow[size_t(it - std::begin(names))] = true;
                else if (p != "none")
                    throw UsageError{"--allow takes a comma list of print, copy, modify, notes, "
                                     "forms, accessibility, assemble, hires"};
            }
            allowGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            files.push_back(a);
        }
    }
    // All checks run after the loop, so options may come in any order, for example --owner before
    // --protect.
    if (output.empty())
        throw UsageError{"-o OUT.pdf is required"};
    if (files.empty())
        throw UsageError{"no page files given"};
    if (titles.size() > files.size())
        throw UsageError{"more titles than pages"};
    if (o.jbig2 && !o.mono)
        throw UsageError{"--jbig2 needs --mono"};
    if (ocrLanguageGiven && !o.ocr.enabled)
        throw UsageError{"--ocr-lang needs --ocr"};
    if ((passwordGiven || strengthGiven || cipherGiven || allowGiven) && !o.protection.enabled)
        throw UsageError{"--owner, --user, --cipher, --strength and --allow need --protect"};
    if (strengthGiven && cipherGiven)
        throw UsageError{"--strength and --cipher exclude each other"};
    // Encryption with two empty passwords keeps nobody out: no such file is called protected.
    if (o.protection.enabled && o.protection.ownerPassword.empty() &&
        o.protection.userPassword.empty())
        throw UsageError{"--protect needs a password: --owner or --user"};

    // A problem with the passwords stops the run before any file is touched; a reader warning is
    // only printed.
    if (o.protection.enabled) {
        const std::string why = PasswordsProblemText(
            o.protection.ownerPassword, o.protection.userPassword, o.protection.cipher);
        if (!why.empty())
            throw Error(why);
        if (const std::string warning = PasswordReadersWarning(
                o.protection.ownerPassword, o.protection.userPassword, o.protection.cipher);
            !warning.empty())
            std::cerr << "Warning: " << warning << "\n";
    }

    // Inputs are the password files, then each page's twin when --mono is set (otherwise the page
    // itself), then the pages themselves.
    std::vector<std::string> inputs = passwordFiles, outputs;
    for (const std::string& f : files)
        inputs.push_back(o.mono ? MonoTwin(f) : f);
    inputs.insert(inputs.end(), files.begin(), files.end());
    // With --separate there is one output name per page, numbered from 1 by SeparateFileName;
    // otherwise OUT.pdf is the only output.
    for (size_t j = 1; j <= (o.separateFiles ? files.size() : 1); ++j)
        outputs.push_back(o.separateFiles ? SeparateFileName(output, int(j)) : output);
    // This runs before any page is inspected or written, so a clash leaves every file as it was.
    refuseOutputOverInput(outputs, inputs);

    // Every page is fully checked by scanSizeOf before BuildPdf starts, so one bad page ends the
    // run with nothing written.
    std::vector<BuildPage> pages;
    for (size_t j = 0; j < files.size(); ++j) {
        BuildPage p;
        p.jpegFile = files[j];
        // Titles match pages in order; a page with no title of its own gets its 1-based position,
        // so the third of three pages given one title is "Page 3".
        p.title = j < titles.size() ? titles[j] : "Page " + std::to_string(j + 1);
        p.scan = scanSizeOf(files[j]);
        // The stored angle is looked up in the page's own folder by its file name; a bare file
        // name uses the current folder ".".
        if (deskew) {
            const std::filesystem::path file(files[j]);
            p.scan.skew =
                pages::storedSkew(file.has_parent_path() ? file.parent_path().string() : ".",
                                  file.filename().string());
        }
        pages.push_back(std::move(p));
    }
    if (o.ocr.enabled)
        o.pagesRead = [](int read, int count) {
            std::cerr << "Reading text: page " << read << " of " << count << "\r" << std::flush;
            if (read == count)
                std::cerr << "\n";
        };
    // The output's folder is passed to writesInto just before BuildPdf writes there, the same call
    // the import and scan commands make for their own folders.
    writesInto(folderOf(output));
    SystemClock clock;
    pdf::SystemRandom random;
    // The clock and random source are passed in rather than read inside BuildPdf. Each file it
    // reports is printed on stdout, one per line, so a script can collect the names that
    // --separate produced.
    const BuildResult r = BuildPdf(pages, o, output, clock, random);
    for (const std::string& f : r.files)
        std::cout << f << "\n";
    return kOk;
}

// Registers runPdf under the name "pdf", with its usage line and help text.
const Registration registration{{
    "pdf",
    "pdf -o OUT.pdf [--mono [--jbig2]] [--deskew] [--page-size Letter|A4] [--fit LIST] "
    "[--bookmarks show|hide|auto] "
    "[--title TEXT]... [--separate] [--protect [--owner PW|- | --owner-file F] [--user PW|- | "
    "--user-file F] [--cipher rc4-40|rc4-128|aes-128|aes-256 | --strength 40|128] [--allow LIST]] "
    "[--ocr [--ocr-lang LANG]] PAGE.jpg...",
    "build a PDF from page files as Make PDF does (--page-size defaults to the desktop's paper: "
    "PAPERSIZE, the locale's LC_PAPER, /etc/papersize, else A4; --mono takes each page's .tif "
    "twin, --jbig2 "
    "writes it as JBIG2 where that is smaller; --deskew straightens each page by the angle kept "
    "for it in its folder's pages.ini (setting Deskew); --ocr "
    "adds a searchable text layer read in language LANG, default eng, e.g. eng+deu; --protect "
    "encrypts with --cipher, default aes-256 (--strength 40|128: RC4 of that many bits); "
    "a password \"-\" is read from standard input, a line each; OUT.pdf is replaced, unless it is "
    "one of the inputs)",
    runPdf,
}};

} // namespace
} // namespace qbx::cli

// quillbox-cli import: the pages of PDFs and pictures into a page folder, as the window imports
// them.
#include "Command.h"
#include "ConsolePages.h"
#include "Passwords.h"
#include "Temporaries.h"

#include "quillbox/common/Error.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PdfImport.h"
#include "quillbox/pdfimport/PictureImport.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace qbx::cli {
namespace {

namespace fs = std::filesystem;

// Messages go to stderr and every question is answered No; the password box gets --password.
class ConsolePrompts : public Prompts {
public:
    std::optional<std::string> password;
    MsgButton message(std::string_view text, MsgIcon, MsgButton buttons,
                      std::string_view) override {
        std::cerr << "quillbox-cli import: " << text << "\n";
        return hasButton(buttons, MsgButton::No) ? MsgButton::No : MsgButton::Ok;
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        if (!password)
            std::cerr << "quillbox-cli import: the PDF is protected; give --password-file F or "
                         "--password - (standard input)\n";
        return password;
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> choosePrinter() override { return {}; }
};

// SIGINT and SIGTERM cancel the import: the pages before the one being drawn stay and the
// drawings in progress are removed, where the default action would leave them behind.
std::atomic<bool> interrupted{false};
volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void onInterrupt(int sig) {
    interruptSignal = sig;
    interrupted.store(true);
}

class InterruptHandlers {
public:
    InterruptHandlers() {
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptHandlers() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

int runImport(const std::vector<std::string>& args) {
    ConsolePrompts prompts;
    std::vector<std::string> positional;
    bool verbose = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--verbose") {
            verbose = true;
        } else if (args[i] == "--password" || args[i] == "--password-file") {
            if (i + 1 >= args.size())
                throw UsageError{args[i] + " wants a value"};
            prompts.password = args[i] == "--password"
                                   ? passwordFromArgument(args[i + 1], "PDF password")
                                   : passwordFromFile(args[i + 1]);
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            throw UsageError{"unknown option '" + args[i] + "'"};
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2)
        throw UsageError{"wants the files to import and a page folder"};
    std::string folder = positional.back();
    positional.pop_back();
    // An empty name would put the pages at the root of the file system.
    if (folder.empty())
        throw UsageError{"the page folder is an empty name"};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw std::runtime_error("Cannot create the folder " + folder);
    if (folder.back() != '/')
        folder += '/';
    // A killed import's drawings carry its process number; they go now, as the window's do.
    writesInto(folder);

    const InterruptHandlers handlers;
    ConsoleHost host;
    HeaderOnlyCodec codec;
    pages::PageStore store(folder, host, prompts, codec);
    // The pages there come first, so new pages are numbered and titled after them.
    store.LoadAllPages();
    // A file that cannot be taken is reported and left; the files after it still come in.
    bool failed = false;
    for (const std::string& file : positional) {
        const int before = store.count();
        if (pdfimport::opensAsPdf(file)) {
            pdfimport::ImportContext context{store, host, prompts, folder, {}, {}, 0};
            context.cancel = &interrupted;
            if (verbose)
                context.pageDone = [](int page, bool taken, int dpi, const std::string& detail) {
                    std::cout << "page " << page << ": "
                              << (taken ? "taken (" : "drawn at " + std::to_string(dpi) + " dpi (")
                              << detail << ")" << std::endl;
                };
            if (!pdfimport::OpenQBXFile(file, context)) {
                std::cerr << "quillbox-cli import: " << host.lastStatus << "\n";
                failed = true;
            } else {
                std::cout << host.lastStatus << " (" << store.count() - before << " pages)\n";
            }
        } else {
            pdfimport::PictureOptions how;
            how.quality = pdfimport::kImportQuality;
            how.cancel = &interrupted;
            try {
                pdfimport::addPictureFile(store, file, how);
                std::cout << "Added " << fs::path(file).filename().string() << " ("
                          << store.count() - before << " pages)\n";
            } catch (const pdfimport::PictureRefused& e) {
                std::cerr << "quillbox-cli import: " << e.what() << "\n";
                failed = true;
            }
            store.SaveTitles();
        }
        if (interrupted)
            return 128 + int(interruptSignal); // as a shell reports a command a signal ended
    }
    return failed ? kFailed : kOk;
}

const Registration reg{
    {"import", "import [--verbose] [--password PW|- | --password-file F] FILE... DIR",
     "import the pages of PDFs and pictures (PNG, TIFF with all its pages,\n"
     "      JPEG, BMP, PNM, WebP, ...; told by content, not name) into the page\n"
     "      folder DIR (imgNNNN.jpg + .tif, titles from the bookmarks or the\n"
     "      picture's name in DIR/pages.ini), in the order given; a file that\n"
     "      cannot be read is reported and the others still come in (exit\n"
     "      status 1); the password of a protected PDF \"-\" is read from\n"
     "      standard input; SIGINT or SIGTERM stops it, keeping the pages\n"
     "      before, with exit status 130 or 143; --verbose says of each PDF page\n"
     "      whether its picture was taken as the PDF holds it or the page was\n"
     "      drawn, and why",
     runImport}};

} // namespace
} // namespace qbx::cli

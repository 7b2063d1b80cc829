// quillbox-cli import: the pages of a PDF into a page folder, as the window imports them.
#include "Command.h"
#include "Passwords.h"

#include "quillbox/common/Error.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageHost.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PdfImport.h"

#include <iostream>
#include <optional>

namespace qbx::cli {
namespace {

// The window's side of the page store, on a terminal: the final status line is printed,
// progress is not.
class ConsoleHost : public pages::SilentPageHost {
public:
    std::string lastStatus;
    void showStatus(const std::string& text, bool autoClear) override {
        if (autoClear)
            lastStatus = text;
    }
};

// The page store's picture work without thumbnails: nothing here shows them, and decoding
// and keeping one per page would cost time and memory that grow with the document.
class HeaderOnlyCodec : public pages::PageCodec {
public:
    Loaded load(const std::string& jpegPath) override {
        const imaging::JpegInfo info = imaging::readJpegInfo(jpegPath);
        return {info.width, info.height, info.dpi, nullptr};
    }
    void rotate(const std::string& jpg, const std::string& tif, int angle) override {
        pages::imagingPageCodec().rotate(jpg, tif, angle);
    }
    void makeTwin(const std::string& jpg, const std::string& tif) override {
        pages::imagingPageCodec().makeTwin(jpg, tif);
    }
};

// Messages go to stderr and every question is answered No; the password box gets --password.
class ConsolePrompts : public Prompts {
public:
    std::optional<std::string> password;
    MsgButton message(std::string_view text, MsgIcon, MsgButton buttons,
                      std::string_view) override {
        std::cerr << "quillbox-cli import: " << text << "\n";
        return hasButton(buttons, MsgButton::No) ? MsgButton::No : MsgButton::Ok;
    }
    std::optional<std::string> input(std::string_view, std::string_view, std::string_view) override {
        if (!password)
            std::cerr << "quillbox-cli import: the PDF is protected; give --password-file F or "
                         "--password - (standard input)\n";
        return password;
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> choosePrinter() override { return {}; }
};

int runImport(const std::vector<std::string>& args) {
    ConsolePrompts prompts;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" || args[i] == "--password-file") {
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
    if (positional.size() != 2)
        throw UsageError{"wants a PDF file and a page folder"};
    const std::string& pdf = positional[0];
    std::string folder = positional[1];
    if (folder.back() != '/')
        folder += '/';

    ConsoleHost host;
    HeaderOnlyCodec codec;
    pages::PageStore store(folder, host, prompts, codec);
    // The pages there come first, so new pages are numbered and titled after them.
    store.LoadAllPages();
    pdfimport::ImportContext context{store, host, prompts, folder, {}, {}, 0};
    const int before = store.count();
    const bool ok = pdfimport::OpenQBXFile(pdf, context);
    std::cout << host.lastStatus << " (" << store.count() - before << " pages)\n";
    return ok ? kOk : kFailed;
}

const Registration reg{{"import", "import [--password PW|- | --password-file F] IN.pdf DIR",
                        "import the pages of a PDF into the page folder DIR (imgNNNN.jpg + .tif,\n"
                        "      titles from the bookmarks in DIR/pages.ini); the password of a\n"
                        "      protected PDF \"-\" is read from standard input",
                        runImport}};

} // namespace
} // namespace qbx::cli

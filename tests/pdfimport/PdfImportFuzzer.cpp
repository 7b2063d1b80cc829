// libFuzzer target: a whole import of the input as a PDF into a temporary page folder, with a
// password typed for protected inputs. Any crash, hang or sanitizer report is a fault; the
// import itself may fail in any of its expected ways.
#include "quillbox/common/Error.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageHost.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/PdfImport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace qbx;

class TypingPrompts : public Prompts {
public:
    MsgButton message(std::string_view, MsgIcon, MsgButton, std::string_view) override {
        return MsgButton::No;
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                      std::string_view) override {
        return std::string("user");
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> choosePrinter() override { return {}; }
};

std::string folder() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "qbxfuzz-XXXXXX").string();
        if (!mkdtemp(t.data()))
            std::abort();
        return t + "/";
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = folder();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
    const std::string pdf = dir + "in.pdf";
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                               std::streamsize(size));
    pages::SilentPageHost host;
    TypingPrompts prompts;
    pages::PageStore store(dir, host, prompts, pages::imagingPageCodec());
    pdfimport::ImportContext context{store, host, prompts, dir, {}, {}, 1};
    try {
        pdfimport::OpenQBXFile(pdf, context);
    } catch (const Error&) {
        // A page that cannot be drawn or stored: an expected end.
    }
    return 0;
}

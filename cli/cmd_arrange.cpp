// quillbox-cli arrange: the pages of a folder in a new order (the two sides of a stack scanned
// one side at a time, a stack fed the wrong way round), renumbered as the gallery's move does.
#include "Command.h"
#include "ConsolePages.h"

#include "quillbox/common/Error.h"
#include "quillbox/pages/Arrange.h"
#include "quillbox/pages/PageMark.h"
#include "quillbox/pages/PageStore.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace qbx::cli {
namespace {

namespace fs = std::filesystem;

// Messages go to stderr and every question is answered No.
class ConsolePrompts : public Prompts {
public:
    bool told = false;
    MsgButton message(std::string_view text, MsgIcon, MsgButton buttons,
                      std::string_view) override {
        std::cerr << "quillbox-cli arrange: " << text << "\n";
        told = true;
        return hasButton(buttons, MsgButton::No) ? MsgButton::No : MsgButton::Ok;
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        return {};
    }
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> choosePrinter() override { return {}; }
};

// The renames run with SIGINT, SIGTERM and SIGHUP held back: stopped half-way, the pages would
// sit under temporary names in a mixed order.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_{};
};

int runArrange(const std::vector<std::string>& args) {
    std::optional<pages::Arrangement> how;
    std::string folder;
    for (const std::string& a : args) {
        std::optional<pages::Arrangement> asked;
        if (a == "--interleave")
            asked = pages::Arrangement::Interleave;
        else if (a == "--interleave-reversed")
            asked = pages::Arrangement::InterleaveReversed;
        else if (a == "--reverse")
            asked = pages::Arrangement::Reverse;
        else if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'"};
        else if (folder.empty())
            folder = a;
        else
            throw UsageError{"only one folder, please ('" + a + "')"};
        if (asked && how)
            throw UsageError{"one of --interleave, --interleave-reversed, --reverse"};
        if (asked)
            how = asked;
    }
    if (!how)
        throw UsageError{"wants --interleave, --interleave-reversed or --reverse"};
    if (folder.empty())
        throw UsageError{"missing the page folder"};
    if (!fs::is_directory(folder))
        throw std::runtime_error("No folder " + folder);
    if (folder.back() != '/')
        folder += '/';

    ConsoleHost host;
    ConsolePrompts prompts;
    HeaderOnlyCodec codec;
    pages::PageStore store(folder, host, prompts, codec);
    store.LoadAllPages();
    // A page that cannot be read stays out of the list: arranged without it, every page after
    // it would meet the wrong side.
    const auto files = pages::pageFilesIn(folder);
    if (static_cast<int>(files.size()) != store.count())
        throw std::runtime_error("Some pages of " + folder +
                                 " cannot be read; nothing was arranged");
    const auto order = pages::arrangedOrder(*how, store.count());
    std::vector<std::string> before;
    for (const auto& p : store.pages())
        before.push_back(fs::path(p.fileName).filename().string());
    std::vector<int> positions(static_cast<std::size_t>(store.count()));
    std::iota(positions.begin(), positions.end(), 0);
    {
        const SignalsHeld held;
        store.ArrangePages(positions, order);
    }
    // What became of each page; a rename that failed left its page under its old name.
    bool renamed = true;
    for (int i = 0; i < store.count(); ++i) {
        const std::string now = fs::path(store.page(i).fileName).filename().string();
        renamed = renamed && now == pages::pageFileName(i);
        std::cout << now << " <- " << before[static_cast<std::size_t>(order[std::size_t(i)])]
                  << "\n";
    }
    if (!renamed || prompts.told) {
        std::cerr << "quillbox-cli arrange: not every page could be renamed to its place\n";
        return kFailed;
    }
    return kOk;
}

const Registration reg{
    {"arrange", "arrange --interleave|--interleave-reversed|--reverse DIR",
     "put the pages of DIR in a new order and renumber their files (imgNNNN.jpg, its\n"
     "      .tif, titles and marks move with them), printing \"NEW <- OLD\" per page:\n"
     "      --interleave takes the first half as fronts and the second as backs in the\n"
     "      same order (front 1, back 1, front 2, ...); --interleave-reversed the backs\n"
     "      last sheet first, as a turned-over stack gives them; --reverse puts the last\n"
     "      page first. Interleaving an odd number of pages, or a folder with a page that\n"
     "      cannot be read, changes nothing (exit status 1)",
     runArrange}};

} // namespace
} // namespace qbx::cli

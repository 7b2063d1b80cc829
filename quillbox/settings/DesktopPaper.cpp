#include "quillbox/settings/DesktopPaper.h"

#include <langinfo.h>
#include <locale.h>
#include <paper.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace qbx::settings {

namespace {

// Letter and A4 are the page sizes there are: the papers of the US family, 8.5 inches wide
// (Letter, Legal), take Letter, every other paper A4.
PageSize nearest(double widthMm) {
    return std::abs(widthMm - 215.9) < 3 ? PageSize::Letter : PageSize::A4;
}

// A paper name as libpaper knows it ("a4", "letter", "legal"...); nothing for an unknown name.
std::optional<PageSize> namedPaper(const char* name) {
    if (!name || !*name)
        return std::nullopt;
    const struct paper* p = paperinfo(name);
    if (!p)
        return std::nullopt;
    constexpr double kMmPerPoint = 25.4 / 72;
    return nearest(paperpswidth(p) * kMmPerPoint);
}

// The paper of the locale that LC_ALL, LC_PAPER or LANG names. The C and POSIX locales say
// nothing of where the user lives (glibc gives them A4), so they do not count.
std::optional<PageSize> localePaper() {
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
        name = std::getenv(var);
        if (name && *name)
            break;
    }
    if (!name || !*name || std::strcmp(name, "POSIX") == 0 || std::strcmp(name, "C") == 0 ||
        std::strncmp(name, "C.", 2) == 0)
        return std::nullopt;
    locale_t loc = newlocale(LC_PAPER_MASK, name, locale_t(0));
    if (loc == locale_t(0))
        return std::nullopt; // not installed
    // glibc answers these two items with an int in the pointer's place.
    const auto height = int(reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, loc)));
    const auto width = int(reinterpret_cast<intptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, loc)));
    freelocale(loc);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return nearest(width);
}

// libpaper's system paper, only when a file names one: without one it would answer its built-in
// default, which is no choice of this desktop.
std::optional<PageSize> systemPaper() {
    const char* conf = std::getenv("PAPERCONF");
    const char* file = conf && *conf ? conf : systempapersizefile();
    if (!file || ::access(file, R_OK) != 0)
        return std::nullopt;
    char* name = systempapername();
    const auto size = namedPaper(name);
    std::free(name);
    return size;
}

} // namespace

// The order: PAPERSIZE is set for this very session, so it comes first, as libpaper has it.
// The locale comes before /etc/papersize because the file is one choice for the whole machine,
// often left at what the installer wrote, while LC_PAPER is the user's own: a de_DE user on a
// machine whose file says letter still expects A4. A4 last, being the paper of most of the world.
PageSize desktopPageSize() {
    paperinit();
    std::optional<PageSize> size = namedPaper(std::getenv("PAPERSIZE"));
    if (!size)
        size = localePaper();
    if (!size)
        size = systemPaper();
    paperdone();
    return size.value_or(PageSize::A4);
}

} // namespace qbx::settings

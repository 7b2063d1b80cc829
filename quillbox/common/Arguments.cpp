#include "Arguments.h"

#include <algorithm>
#include <array>

namespace qbx {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return out;
}

std::string GetArgument(const std::vector<std::string>& args, std::string_view name) {
    const std::string key = lowerAscii(name);
    std::string value;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (lowerAscii(args[i]) == key)
            value = args[i + 1];
    return value;
}

bool HasArgument(const std::vector<std::string>& args, std::string_view text) {
    return std::find(args.begin(), args.end(), text) != args.end();
}

namespace {

// The names whose following argument is their value; compared in lower case.
constexpr std::array<std::string_view, 11> kNames = {"profile", "make",       "cancel",   "open",
                                                     "scan",    "color",      "text",     "nodrop",
                                                     "print",   "/stidevice", "/stievent"};

// An argument is a value when it follows one of the names, wherever that name stands, as
// GetArgument reads it: so a file called "-x.pdf" after "make" is never taken for an option.
bool isValue(const std::vector<std::string>& args, std::size_t i) {
    if (i == 0)
        return false;
    const std::string before = lowerAscii(args[i - 1]);
    return std::find(kNames.begin(), kNames.end(), before) != kNames.end();
}

// Qt's options (qt6options(7)) that QApplication may leave in the list: those of another
// platform plug-in than the one in use (-display is the X11 one's) stay there, and are no
// mistake of the user's. The first list takes a value, the second none.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "icon"};
constexpr std::array<std::string_view, 9> kQtOptionsAlone = {
    "reverse",     "widgetcount",   "nograb",  "dograb",    "sync",
    "testability", "qmljsdebugger", "dialogs", "fontengine"};

// How many arguments a Qt option at the front of `a` takes up: 0 when it is none of Qt's, 1 for
// the option alone or in its "-name=value" form, 2 when its value follows.
std::size_t qtOptionLength(std::string_view a) {
    if (a.starts_with("--"))
        a.remove_prefix(1); // Qt reads --platform as -platform
    if (a.size() < 2 || a[0] != '-')
        return 0;
    a.remove_prefix(1);
    const std::size_t eq = a.find('=');
    const std::string_view name = a.substr(0, eq);
    const bool withValue = std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(),
                                     name) != kQtOptionsWithValue.end();
    const bool alone =
        std::find(kQtOptionsAlone.begin(), kQtOptionsAlone.end(), name) != kQtOptionsAlone.end();
    if (!withValue && !alone)
        return 0;
    return withValue && eq == std::string_view::npos ? 2 : 1;
}

} // namespace

CommandLineRequest::Kind helpOrVersion(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (isValue(args, i))
            continue;
        if (args[i] == "--help")
            return CommandLineRequest::Kind::Help;
        if (args[i] == "--version")
            return CommandLineRequest::Kind::Version;
    }
    return CommandLineRequest::Kind::Run;
}

CommandLineRequest checkCommandLine(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (isValue(args, i))
            continue;
        if (a == "--help")
            return {.kind = CommandLineRequest::Kind::Help};
        if (a == "--version")
            return {.kind = CommandLineRequest::Kind::Version};
        if (const std::size_t n = qtOptionLength(a); n > 0) {
            i += n - 1;
            continue;
        }
        // A lone "-" is no option; -otosource is embedded mode's switch.
        if (a.size() > 1 && a[0] == '-' && a != "-otosource")
            return {.kind = CommandLineRequest::Kind::Unknown, .unknown = a};
    }
    return {};
}

std::string commandLineHelp() {
    return "Usage: quillbox [NAME VALUE]...\n"
           "Scan paper into PDF files.\n"
           "\n"
           "Arguments are name-value pairs; a name alone does nothing.\n"
           "  open FILE          start with the pages of the PDF file FILE\n"
           "  make FILE.pdf      make that PDF file, then end\n"
           "  cancel FILE        create FILE empty when the run ends without the make file\n"
           "  scan now           scan at once\n"
           "  profile NAME       use the settings section NAME\n"
           "  color #BBGGRR      window colour, in blue-green-red order\n"
           "  text TEXT          text shown at the top right of the gallery\n"
           "  nodrop 1           refuse dropped files\n"
           "  print default      print on the default printer\n"
           "  /StiDevice KEY /StiEvent EVENT   a scanner button was pressed\n"
           "\n"
           "  --help             show this help and end\n"
           "  --version          show the version and end\n"
           "\n"
           "Qt's own options, such as -platform NAME or -style NAME, are taken as well.\n"
           "See quillbox(1) for send mode, the files and the environment.\n";
}

} // namespace qbx

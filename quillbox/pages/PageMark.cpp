/*
 * Converts page marks between PageMark, the text stored in pages.ini's "Marks" section and the
 * text shown to the user, and reports a folder's marks. folderMarks lists the folder's JPEG files
 * in name order, reads each file's stored mark and numbers the repeated page by its place in that
 * list. storeMark writes or removes one entry directly.
 */
#include "quillbox/pages/PageMark.h"

#include "quillbox/settings/SettingsFile.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace qbx::pages {

namespace fs = std::filesystem;

namespace {

// An empty folder stays empty, so paths built from it are relative.
std::string withSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> pageFilesIn(const std::string& folder) {
    const std::string dir = withSlash(folder);
    std::vector<std::string> names;
    std::error_code ec;
    // Any error ends the listing quietly: an unreadable folder gives an empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string lower = name;
        // Only ASCII letters are lowered, so ".JPG" and ".Jpg" both match.
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        // stat follows links, so a link to a regular file is listed.
        struct stat st {};
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".jpg") == 0 &&
            ::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(std::move(name));
    }
    // Byte order: "img0009.jpg" comes before "img0010.jpg" because the numbers are zero-padded.
    std::sort(names.begin(), names.end());
    return names;
}

FolderMark folderMark(const std::vector<std::string>& files, const std::string& name,
                      const PageMark& mark) {
    FolderMark out{name, {}, {}};
    int position = 0;
    // The position stays 0 when the repeated file is not among `files`, and markText then leaves
    // the repeat out. Example: a repeat of img0004.jpg standing fourth in the list gives position
    // 4.
    if (!mark.repeatOf.empty()) {
        const std::string repeated = baseName(mark.repeatOf);
        const auto it = std::find(files.begin(), files.end(), repeated);
        if (it != files.end()) {
            position = int(it - files.begin()) + 1;
            out.repeatedFile = repeated;
        }
    }
    out.text = markText(mark, position);
    return out;
}

std::string markLine(const FolderMark& mark) {
    std::string line = mark.file + ": " + mark.text;
    if (!mark.repeatedFile.empty())
        line += " (" + mark.repeatedFile + ")";
    return line;
}

std::vector<FolderMark> folderMarks(const std::string& folder) {
    const std::string dir = withSlash(folder);
    const std::vector<std::string> files = pageFilesIn(dir);
    std::vector<FolderMark> out;
    const settings::SettingsFile ini(dir + "pages.ini");
    for (const std::string& name : files) {
        FolderMark m =
            folderMark(files, name, parseMarkValue(ini.ReadString(kMarksSection, name, ""), dir));
        if (!m.text.empty())
            out.push_back(std::move(m));
    }
    return out;
}

void storeMark(const std::string& folder, const std::string& fileName, const PageMark& mark) {
    settings::SettingsFile ini(withSlash(folder) + "pages.ini");
    // An empty mark removes the key rather than storing an empty value.
    if (mark.empty())
        ini.DeleteKey(kMarksSection, fileName);
    else
        ini.WriteString(kMarksSection, fileName, markValue(mark));
}

std::string markValue(const PageMark& mark) {
    std::string v = mark.doubleFeed ? "double feed" : "";
    if (mark.blank)
        v += v.empty() ? "blank" : ", blank";
    if (!mark.repeatOf.empty()) {
        // Only the file name is stored; parseMarkValue rebuilds the full path from the folder.
        const auto slash = mark.repeatOf.rfind('/');
        v += (v.empty() ? "" : ", ") + std::string("repeat ") +
             (slash == std::string::npos ? mark.repeatOf : mark.repeatOf.substr(slash + 1));
    }
    return v;
}

PageMark parseMarkValue(const std::string& value, const std::string& folder) {
    PageMark m;
    std::string rest = value;
    // Parts are read in the order markValue writes them: "double feed, blank, repeat img0004.jpg"
    // sets doubleFeed, then blank, leaving "repeat img0004.jpg".
    if (rest.rfind("double feed", 0) == 0) {
        m.doubleFeed = true;
        rest.erase(0, 11);
        if (rest.rfind(", ", 0) == 0)
            rest.erase(0, 2);
    }
    if (rest == "blank" || rest.rfind("blank, ", 0) == 0) {
        m.blank = true;
        // Five characters for a lone "blank", seven for "blank, " with more after it.
        rest.erase(0, rest.size() == 5 ? 5 : 7);
    }
    if (rest.rfind("repeat ", 0) == 0 && rest.size() > 7)
        m.repeatOf = folder + rest.substr(7);
    else if (!rest.empty())
        return {};
    return m;
}

std::string markText(const PageMark& mark, int repeatedPosition) {
    std::string text = mark.doubleFeed ? "Possible double feed" : "";
    if (mark.blank)
        text += text.empty() ? "Possible blank page" : ", possible blank page";
    if (!mark.repeatOf.empty() && repeatedPosition > 0)
        text += (text.empty() ? "Possible repeat of page " : ", possible repeat of page ") +
                std::to_string(repeatedPosition);
    return text;
}

} // namespace qbx::pages
